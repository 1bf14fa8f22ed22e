/*
 * Checks how brisnel::GraphicsDevice picks its D3D12 device. Create uses a caller-supplied
 * adapter. If that adapter is null or cannot make a device, Create prints a one-line notice on
 * stdout and falls back to WARP, and it ends the process when WARP fails too. CreateOnFirstAdapter
 * walks the enumerated adapters and prints which one it used. ReportIfFailed, tested last, writes
 * a failed HRESULT's message to stderr and to the debug output and counts one debug break, while
 * success codes pass silently.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/rendering/failed_result.h"
#include "core/rendering/graphics_device.h"
#include "platform/d3d12/testing.h"
#include "platform/win32/debugapi.h"

namespace {

// Reads the adapter's description string, used to confirm which adapter a factory listed first.
std::wstring Description(IDXGIAdapter1* adapter) {
  DXGI_ADAPTER_DESC1 desc{};
  adapter->GetDesc1(&desc);
  return desc.Description;
}

class GraphicsDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { win32::testing::ResetDebugBreakCount(); }
  void TearDown() override { d3d12::testing::ResetAdapters(); }

  // The first adapter of a fresh factory, as the settings window lists them.
  IDXGIAdapter1* FirstAdapter() {
    IDXGIFactory1* factory = nullptr;
    EXPECT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(&factory)), S_OK);
    IDXGIAdapter1* adapter = nullptr;
    EXPECT_EQ(factory->EnumAdapters1(0, &adapter), S_OK);
    // The factory reference is dropped here; the returned adapter is the caller's one reference to
    // release.
    factory->Release();
    return adapter;
  }
};

TEST_F(GraphicsDeviceTest, StartsEmpty) {
  brisnel::GraphicsDevice device;
  EXPECT_EQ(device.GetDevice(), nullptr);
  EXPECT_EQ(device.GetFactory(), nullptr);
  EXPECT_EQ(device.GetAdapter(), nullptr);
}

TEST_F(GraphicsDeviceTest, CreatesOnTheGivenAdapterSilently) {
  IDXGIAdapter1* adapter = FirstAdapter();
  {
    brisnel::GraphicsDevice device;
    ::testing::internal::CaptureStdout();
    // A working adapter yields the device, a factory and the same adapter pointer back, with
    // nothing printed.
    device.Create(adapter);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(device.GetDevice(), nullptr);
    EXPECT_NE(device.GetFactory(), nullptr);
    EXPECT_EQ(device.GetAdapter(), adapter);
  }
  // The adapter was borrowed: the caller's reference is still the only one.
  EXPECT_EQ(adapter->Release(), 0u);
  EXPECT_EQ(win32::testing::DebugBreakCount(), 0);
}

TEST_F(GraphicsDeviceTest, FallsBackToWarpWithOneNoticeWhenTheAdapterFails) {
  // An added adapter is enumerated first, and the final true makes device creation on it fail.
  d3d12::testing::AddAdapter({L"Broken Test", DXGI_ADAPTER_FLAG_NONE, true});
  IDXGIAdapter1* broken = FirstAdapter();
  ASSERT_EQ(Description(broken), L"Broken Test");
  brisnel::GraphicsDevice device;
  ::testing::internal::CaptureStdout();
  device.Create(broken);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Supplied adapter was invalid, falling back to WARP adapter..\n");
  ASSERT_NE(device.GetDevice(), nullptr);
  // The device now sits on a different adapter, the software WARP one checked below.
  ASSERT_NE(device.GetAdapter(), broken);
  DXGI_ADAPTER_DESC1 desc{};
  device.GetAdapter()->GetDesc1(&desc);
  EXPECT_TRUE(desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE);
  // The first failure is only the notice, not a reported failed result.
  EXPECT_EQ(win32::testing::DebugBreakCount(), 0);
  broken->Release();
}

TEST_F(GraphicsDeviceTest, NoAdapterAtAllAlsoFallsBackToWarp) {
  brisnel::GraphicsDevice device;
  ::testing::internal::CaptureStdout();
  // A null adapter takes the same fallback path and prints the same notice.
  device.Create(nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Supplied adapter was invalid, falling back to WARP adapter..\n");
  EXPECT_NE(device.GetDevice(), nullptr);
  EXPECT_NE(device.GetAdapter(), nullptr);
}

TEST_F(GraphicsDeviceTest, EndsTheProgramWhenNotEvenWarpWorks) {
  // Runs in a death-test child process: with device creation forced to fail, even WARP cannot be
  // used, so the child must exit with code 1 and print text matching the pattern on stderr.
  EXPECT_EXIT(
      {
        d3d12::testing::SetDeviceCreationFails(true);
        brisnel::GraphicsDevice device;
        device.Create(nullptr);
      },
      ::testing::ExitedWithCode(1), "not even on the WARP adapter");
}

TEST_F(GraphicsDeviceTest, FirstAdapterSkipsSoftwareAndIAdapters) {
  struct Case {
    std::vector<d3d12::testing::FakeAdapter> adapters;
    std::string expected_stdout;
  };
  // Expected stdout for each adapter list. Nothing added, or a list whose two entries are both
  // passed over, ends in the WARP notice. In the third list the first two adapters are passed over
  // and the third is reported by its description.
  const Case cases[] = {
      {{}, "No valid adapter (GPU) was found, creating WARP adapter..\n"},
      {{{L"Intel Test", DXGI_ADAPTER_FLAG_NONE, false},
        {L"Soft Test", DXGI_ADAPTER_FLAG_SOFTWARE, false}},
       "No valid adapter (GPU) was found, creating WARP adapter..\n"},
      {{{L"Intel Test", DXGI_ADAPTER_FLAG_NONE, false},
        {L"Broken Test", DXGI_ADAPTER_FLAG_NONE, true},
        {L"Radeon Test", DXGI_ADAPTER_FLAG_NONE, false}},
       "Using DirectX 12 compatible GPU: Radeon Test\n"},
  };
  for (const auto& c : cases) {
    // Cleared per case so each adapter list is seen alone.
    d3d12::testing::ResetAdapters();
    for (const auto& a : c.adapters) d3d12::testing::AddAdapter(a);
    brisnel::GraphicsDevice device;
    ::testing::internal::CaptureStdout();
    device.CreateOnFirstAdapter();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.expected_stdout);
    EXPECT_NE(device.GetDevice(), nullptr);
  }
}

TEST(FailedResult, ReportsTextOnConsoleAndDebuggerAndBreaks) {
  std::vector<std::string> channel;
  win32::testing::SetDebugOutputSink([&](const std::string& s) { channel.push_back(s); });
  win32::testing::ResetDebugBreakCount();
  ::testing::internal::CaptureStderr();
  // S_OK and S_FALSE count as success: ReportIfFailed returns false for them and writes nothing,
  // so only E_INVALIDARG is reported.
  EXPECT_FALSE(brisnel::ReportIfFailed(S_OK));
  EXPECT_FALSE(brisnel::ReportIfFailed(S_FALSE));
  EXPECT_TRUE(brisnel::ReportIfFailed(E_INVALIDARG));
  std::string err = ::testing::internal::GetCapturedStderr();
  // The sink is cleared before channel goes out of scope, because the lambda holds a reference to
  // it.
  win32::testing::SetDebugOutputSink({});
  EXPECT_EQ(err, "The parameter is incorrect.\n");
  ASSERT_EQ(channel.size(), 1u);
  // The debugger channel gets the message without the trailing newline that stderr gets.
  EXPECT_EQ(channel[0], "The parameter is incorrect.");
  EXPECT_EQ(win32::testing::DebugBreakCount(), 1);
}

}  // namespace
