/*
 * Checks the DXGI and D3D12 entry points under platform/d3d12 the way the engine uses them:
 * factory creation, adapter enumeration, the WARP adapter, device creation, COM reference counting
 * and _com_error message text. Adapters registered with d3d12::testing::AddAdapter are listed
 * before the machine's own, and HideSystemAdapters removes the machine's own, so a test can
 * control exactly which indices exist. Switches such as SetDeviceCreationFails and
 * SetFactoryCreationFails force the failure path of calls that would otherwise work. The fixture
 * calls ResetAdapters after every test so one test's adapters do not appear in the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/d3d12/comdef.h"
#include "platform/d3d12/d3d12.h"
#include "platform/d3d12/dxgi.h"
#include "platform/d3d12/testing.h"

namespace {

class Dxgi : public ::testing::Test {
 protected:
  void TearDown() override { d3d12::testing::ResetAdapters(); }

  // Uses EXPECT_EQ rather than ASSERT_EQ because gtest's fatal assertions only work in functions
  // returning void. On failure the error is recorded and the caller gets whatever
  // CreateDXGIFactory1 left in the pointer.
  IDXGIFactory4* MakeFactory() {
    IDXGIFactory4* factory = nullptr;
    EXPECT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(&factory)), S_OK);
    return factory;
  }
};

TEST_F(Dxgi, ListsTheMachinesDevicesUntilNotFound) {
  IDXGIFactory1* factory = nullptr;
  ASSERT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(&factory)), S_OK);
  ASSERT_NE(factory, nullptr);
  IDXGIAdapter1* adapter = nullptr;
  ASSERT_EQ(factory->EnumAdapters1(0, &adapter), S_OK);
  DXGI_ADAPTER_DESC1 desc{};
  ASSERT_EQ(adapter->GetDesc1(&desc), S_OK);
  // lavapipe, the CPU driver of the test machines, is a software adapter.
  EXPECT_EQ(std::wstring(desc.Description).rfind(L"llvmpipe", 0), 0u);
  EXPECT_TRUE(desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE);
  adapter->Release();
  UINT count = 0;
  // Asks for index 0, 1, 2, … until the first call that does not return S_OK, and releases each
  // adapter it is given, so count ends as the number of adapters listed.
  while (factory->EnumAdapters1(count, &adapter) == S_OK) {
    adapter->Release();
    ++count;
  }
  // The failing call at the end of the loop wrote null into the out pointer, so the last released
  // adapter is not left there.
  EXPECT_EQ(adapter, nullptr);
  EXPECT_EQ(factory->EnumAdapters1(count, &adapter), DXGI_ERROR_NOT_FOUND);
  // Every adapter has been released, so the factory's own reference is the last one and Release
  // returns 0.
  EXPECT_EQ(factory->Release(), 0u);
}

TEST_F(Dxgi, WarpAdapterIsTheSoftwareDevice) {
  IDXGIFactory4* factory = MakeFactory();
  IDXGIAdapter1* warp = nullptr;
  ASSERT_EQ(factory->EnumWarpAdapter(IID_PPV_ARGS(&warp)), S_OK);
  DXGI_ADAPTER_DESC1 desc{};
  warp->GetDesc1(&desc);
  EXPECT_TRUE(desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE);
  // With a null output pointer, D3D12CreateDevice only tests whether a device could be made, and
  // S_FALSE is its success result for that test.
  EXPECT_EQ(D3D12CreateDevice(warp, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), nullptr),
            S_FALSE);
  warp->Release();
  factory->Release();
}

TEST_F(Dxgi, AddedAdaptersComeFirstWithTheirDescriptionsAndFlags) {
  d3d12::testing::AddAdapter({L"Radeon Test", DXGI_ADAPTER_FLAG_NONE, false});
  d3d12::testing::AddAdapter({L"Broken Test", DXGI_ADAPTER_FLAG_NONE, true});
  d3d12::testing::AddAdapter({L"Soft Test", DXGI_ADAPTER_FLAG_SOFTWARE, false});
  // Only the three adapters registered above stay visible, which is why index 3 is past the end.
  d3d12::testing::HideSystemAdapters(true);
  IDXGIFactory4* factory = MakeFactory();
  struct Row {
    const wchar_t* description;
    UINT flags;
    HRESULT test_result;
  };
  // Expected results in registration order: the third AddAdapter field set to true makes device
  // creation on that adapter report DXGI_ERROR_UNSUPPORTED, and the flags field comes back
  // unchanged in desc.Flags.
  const Row rows[] = {{L"Radeon Test", 0, S_FALSE},
                      {L"Broken Test", 0, DXGI_ERROR_UNSUPPORTED},
                      {L"Soft Test", DXGI_ADAPTER_FLAG_SOFTWARE, S_FALSE}};
  for (UINT i = 0; i < 3; ++i) {
    IDXGIAdapter1* adapter = nullptr;
    ASSERT_EQ(factory->EnumAdapters1(i, &adapter), S_OK);
    DXGI_ADAPTER_DESC1 desc{};
    adapter->GetDesc1(&desc);
    EXPECT_EQ(std::wstring(desc.Description), rows[i].description);
    EXPECT_EQ(desc.Flags, rows[i].flags);
    EXPECT_EQ(D3D12CreateDevice(adapter, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), nullptr),
              rows[i].test_result);
    adapter->Release();
  }
  IDXGIAdapter1* past = nullptr;
  EXPECT_EQ(factory->EnumAdapters1(3, &past), DXGI_ERROR_NOT_FOUND);
  factory->Release();
}

TEST_F(Dxgi, DeviceCreationRunsOnAnAddedHardwareAdapterAndCanBeForcedToFail) {
  d3d12::testing::AddAdapter({L"Radeon Test", DXGI_ADAPTER_FLAG_NONE, false});
  IDXGIFactory4* factory = MakeFactory();
  IDXGIAdapter1* adapter = nullptr;
  ASSERT_EQ(factory->EnumAdapters1(0, &adapter), S_OK);
  ID3D12Device* device = nullptr;
  ASSERT_EQ(D3D12CreateDevice(adapter, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device)), S_OK);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->Release(), 0u);

  // From here device creation fails even on the adapter that just worked, and the output pointer
  // is left null.
  d3d12::testing::SetDeviceCreationFails(true);
  device = nullptr;
  EXPECT_EQ(D3D12CreateDevice(adapter, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device)),
            DXGI_ERROR_UNSUPPORTED);
  EXPECT_EQ(device, nullptr);
  adapter->Release();
  factory->Release();
}

TEST_F(Dxgi, FeatureLevelsBelow11AreRejected) {
  EXPECT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_10_1, __uuidof(ID3D12Device), nullptr),
            E_INVALIDARG);
}

TEST_F(Dxgi, FactoryCreationCanBeForcedToFail) {
  d3d12::testing::SetFactoryCreationFails(true);
  // Set to a non-null value first, so the test proves the failing call writes null rather than
  // leaving the variable alone.
  IDXGIFactory1* factory = reinterpret_cast<IDXGIFactory1*>(0x1);
  EXPECT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(&factory)), E_FAIL);
  EXPECT_EQ(factory, nullptr);
}

TEST_F(Dxgi, ReferenceCountsAndInterfacesBehaveLikeCom) {
  IDXGIFactory1* factory1 = nullptr;
  ASSERT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(&factory1)), S_OK);
  IDXGIFactory4* factory4 = nullptr;
  ASSERT_EQ(factory1->QueryInterface(IID_PPV_ARGS(&factory4)), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(factory4), static_cast<IUnknown*>(factory1));
  // Worked count: one reference from CreateDXGIFactory1 plus one from QueryInterface on the same
  // object gives 2, so AddRef returns 3 and the matching Release returns 2.
  EXPECT_EQ(factory1->AddRef(), 3u);
  EXPECT_EQ(factory1->Release(), 2u);
  ID3D12Device* not_a_device = nullptr;
  EXPECT_EQ(factory1->QueryInterface(IID_PPV_ARGS(&not_a_device)), E_NOINTERFACE);

  IDXGIAdapter1* adapter = nullptr;
  ASSERT_EQ(factory1->EnumAdapters1(0, &adapter), S_OK);
  // Releasing factory4 drops the count to 2: factory1's reference plus the one the adapter holds.
  factory4->Release();
  // The adapter holds the last reference: it keeps its factory alive.
  EXPECT_EQ(factory1->Release(), 1u);
  IDXGIFactory4* parent = nullptr;
  // GetParent hands out another reference to the factory; it is released at once so the adapter is
  // again its only holder.
  ASSERT_EQ(adapter->GetParent(IID_PPV_ARGS(&parent)), S_OK);
  ASSERT_NE(parent, nullptr);
  parent->Release();

  ID3D12Device* device = nullptr;
  ASSERT_EQ(D3D12CreateDevice(adapter, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device)), S_OK);
  // The device holds no reference to the adapter: releasing the adapter returns 0 while the device
  // is still alive.
  EXPECT_EQ(adapter->Release(), 0u);
  EXPECT_EQ(device->Release(), 0u);
}

// Known results map to their system message text; a code with no text becomes "Unknown error "
// followed by the code in hex.
TEST(ComError, GivesTheTextOfKnownAndUnknownResults) {
  EXPECT_STREQ(_com_error(E_INVALIDARG).ErrorMessage(), "The parameter is incorrect.");
  EXPECT_STREQ(_com_error(DXGI_ERROR_NOT_FOUND).ErrorMessage(), "The object was not found.");
  EXPECT_STREQ(_com_error(static_cast<HRESULT>(0x80001234)).ErrorMessage(),
               "Unknown error 0x80001234");
}

}  // namespace
