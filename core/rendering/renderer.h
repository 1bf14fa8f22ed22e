// The scene renderer. So far it holds the graphics device and the four
// descriptor heaps that every GPU object is made with.
#pragma once

#include "core/rendering/descriptor_heap.h"
#include "core/rendering/graphics_device.h"

namespace brisnel {

class Renderer {
 public:
  Renderer() = default;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Creates the device, starts the command managers and creates the heaps.
  void Startup();
  void WaitForIdle();

  GraphicsDevice& GetDevice() { return device_; }
  DescriptorHeap& GetRtvHeap() { return rtv_heap_; }
  DescriptorHeap& GetDsvHeap() { return dsv_heap_; }
  DescriptorHeap& GetCbvSrvUavHeap() { return cbv_srv_uav_heap_; }
  DescriptorHeap& GetSamplerHeap() { return sampler_heap_; }

 private:
  void CreateDevice();
  void CreateCommandManagers();
  void CreateDescriptorHeaps();

  GraphicsDevice device_;
  DescriptorHeap rtv_heap_;
  DescriptorHeap dsv_heap_;
  DescriptorHeap cbv_srv_uav_heap_;
  DescriptorHeap sampler_heap_;
};

}  // namespace brisnel
