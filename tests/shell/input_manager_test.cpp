/*
 * Checks InputManager by feeding it hand-built Windows messages through OnMessage and reading its
 * state after Update. Key, Mouse and Wheel build MSG values laid out as Windows delivers them.
 * Play runs a list of frames on one InputManager, so state carries from frame to frame: each
 * frame's messages go in, Update runs once, then the listed keys and buttons are checked. The
 * remaining tests make the same calls by hand for mouse position, delta and wheel.
 */
#include "core/input/input_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using brisnel::InputManager;
using brisnel::MOUSE_BUTTON_LEFT;
using brisnel::MOUSE_BUTTON_MIDDLE;
using brisnel::MOUSE_BUTTON_RIGHT;
using brisnel::MOUSE_BUTTON_TYPE;

// Sets lParam as Windows lays it out: repeat count 1 in the low word, bit 30 for a key already
// down and bit 31 for a release; a key-up sets both bits and a repeat sets bit 30 only, so
// Repeat('W') carries 0x40000001.
MSG Key(UINT message, int vk, bool repeat = false) {
  LPARAM lparam = 1;
  if (message == WM_KEYUP) lparam |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
  if (repeat) lparam |= LPARAM{1} << 30;
  return MSG{nullptr, message, static_cast<WPARAM>(vk), lparam, 0, {}};
}
MSG Down(int vk) { return Key(WM_KEYDOWN, vk); }
MSG Repeat(int vk) { return Key(WM_KEYDOWN, vk, true); }
MSG Up(int vk) { return Key(WM_KEYUP, vk); }
// Each coordinate is cut to a WORD before packing, so -3 is sent as 0xFFFD; the position test
// expects InputManager to read that back as -3.
MSG Mouse(UINT message, int x, int y, WPARAM wparam = 0) {
  return MSG{nullptr, message, wparam, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)),
             0,       {}};
}
// The delta goes into the high word of wParam, where WM_MOUSEWHEEL carries it; -240 is packed as
// 0xFF10.
MSG Wheel(int delta) {
  return MSG{nullptr, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), 0, 0, {}};
}

struct KeyExpect {
  int vk;
  bool pressed, down, repeated, released;
};
// Unlike KeyExpect, the order here is pressed, released, down, so {MOUSE_BUTTON_LEFT, true, false,
// true} means pressed this frame and still held.
struct ButtonExpect {
  MOUSE_BUTTON_TYPE button;
  bool pressed, released, down;
};

// One frame: the messages its pump delivers, then the state its update gives.
struct Frame {
  std::vector<MSG> messages;
  std::vector<KeyExpect> keys;
  std::vector<ButtonExpect> buttons;
};

// Both constructor arguments are null; the traces put the frame, counted from 1, and the key or
// button code into any failure message.
void Play(const std::vector<Frame>& frames) {
  InputManager input(nullptr, nullptr);
  for (size_t f = 0; f < frames.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f + 1));
    for (const MSG& m : frames[f].messages) input.OnMessage(m);
    input.Update();
    for (const KeyExpect& k : frames[f].keys) {
      SCOPED_TRACE("key " + std::to_string(k.vk));
      EXPECT_EQ(input.IsKeyPressed(k.vk), k.pressed);
      EXPECT_EQ(input.IsKeyDown(k.vk), k.down);
      EXPECT_EQ(input.IsKeyRepeated(k.vk), k.repeated);
      EXPECT_EQ(input.IsKeyReleased(k.vk), k.released);
    }
    for (const ButtonExpect& b : frames[f].buttons) {
      SCOPED_TRACE("button " + std::to_string(b.button));
      EXPECT_EQ(input.IsMouseButtonPressed(b.button), b.pressed);
      EXPECT_EQ(input.IsMouseButtonReleased(b.button), b.released);
      EXPECT_EQ(input.IsMouseButtonDown(b.button), b.down);
    }
  }
}

TEST(InputManager, KeySequencesGivePerFrameState) {
  {
    SCOPED_TRACE("pressed and released within one frame");
    // Down and up in one frame show both edges while down reads false; the next, empty frame
    // clears both.
    Play({{{Down('W'), Up('W')}, {{'W', true, false, false, true}}},
          {{}, {{'W', false, false, false, false}}}});
  }
  {
    SCOPED_TRACE("held with auto-repeat");
    // Frame 4 gets no messages yet keeps repeated true, so repeated holds until the release; a
    // fresh press after it starts again with repeated false.
    Play({{{Down('W')}, {{'W', true, true, false, false}}},
          {{}, {{'W', false, true, false, false}}},
          {{Repeat('W'), Repeat('W')}, {{'W', false, true, true, false}}},
          {{}, {{'W', false, true, true, false}}},
          {{Up('W')}, {{'W', false, false, false, true}}},
          {{Down('W')}, {{'W', true, true, false, false}}}});
  }
  {
    SCOPED_TRACE("key-up without key-down");
    Play({{{Up(VK_SPACE)}, {{VK_SPACE, false, false, false, true}}}});
  }
  {
    SCOPED_TRACE("keys apart, and never-seen keys read false");
    Play({{{Down('A'), Down('D'), Up('A')},
           {{'A', true, false, false, true},
            {'D', true, true, false, false},
            {'Q', false, false, false, false}}}});
  }
  {
    SCOPED_TRACE("messages the input does not handle");
    // WM_CHAR, WM_SYSKEYDOWN and an extra-button press must leave key state untouched, checked for
    // both codes the first two carry.
    Play({{{MSG{nullptr, WM_CHAR, 'w', 1, 0, {}}, MSG{nullptr, WM_SYSKEYDOWN, 'W', 1, 0, {}},
            Mouse(WM_XBUTTONDOWN, 1, 1, MAKEWPARAM(0, XBUTTON1))},
           {{'w', false, false, false, false}, {'W', false, false, false, false}}}});
  }
}

TEST(InputManager, ButtonSequencesGivePerFrameState) {
  {
    SCOPED_TRACE("fast double click in one frame");
    // Down, up, double click and up in one frame end with the button pressed and released this
    // frame but not held.
    Play({{{Mouse(WM_LBUTTONDOWN, 5, 5), Mouse(WM_LBUTTONUP, 5, 5), Mouse(WM_LBUTTONDBLCLK, 5, 5),
            Mouse(WM_LBUTTONUP, 5, 5)},
           {},
           {{MOUSE_BUTTON_LEFT, true, true, false}}}});
  }
  {
    SCOPED_TRACE("double click spread over frames");
    Play({{{Mouse(WM_LBUTTONDOWN, 5, 5)}, {}, {{MOUSE_BUTTON_LEFT, true, false, true}}},
          {{Mouse(WM_LBUTTONUP, 5, 5)}, {}, {{MOUSE_BUTTON_LEFT, false, true, false}}},
          // The second press arrives as a double click: no second "pressed".
          {{Mouse(WM_LBUTTONDBLCLK, 5, 5)}, {}, {{MOUSE_BUTTON_LEFT, false, false, false}}},
          {{Mouse(WM_LBUTTONUP, 5, 5)}, {}, {{MOUSE_BUTTON_LEFT, false, true, false}}}});
  }
  {
    SCOPED_TRACE("right and middle buttons are apart from the left");
    // At the end of frame 1 right is still held, middle went down and up, and left saw nothing.
    Play({{{Mouse(WM_RBUTTONDOWN, 1, 1), Mouse(WM_MBUTTONDOWN, 1, 1), Mouse(WM_MBUTTONUP, 1, 1)},
           {},
           {{MOUSE_BUTTON_RIGHT, true, false, true},
            {MOUSE_BUTTON_MIDDLE, true, true, false},
            {MOUSE_BUTTON_LEFT, false, false, false}}},
          {{Mouse(WM_RBUTTONUP, 1, 1)}, {}, {{MOUSE_BUTTON_RIGHT, false, true, false}}}});
  }
}

TEST(InputManager, MovesSumIntoTheDeltaAndTheLastIsThePosition) {
  InputManager input(nullptr, nullptr);
  EXPECT_EQ(input.GetMousePosition().x, 0);
  input.OnMessage(Mouse(WM_MOUSEMOVE, 100, 50));
  input.Update();
  EXPECT_EQ(input.GetMouseDelta().x, 100);
  EXPECT_EQ(input.GetMouseDelta().y, 50);

  input.OnMessage(Mouse(WM_MOUSEMOVE, 110, 40));
  input.OnMessage(Mouse(WM_MOUSEMOVE, 90, 45));
  input.OnMessage(Mouse(WM_MOUSEMOVE, 95, 60));
  input.Update();
  // The delta is the frame's last position (95, 60) less the one after the previous Update (100,
  // 50), giving (-5, 10).
  EXPECT_EQ(input.GetMouseDelta().x, -5);
  EXPECT_EQ(input.GetMouseDelta().y, 10);
  EXPECT_EQ(input.GetMousePosition().x, 95);
  EXPECT_EQ(input.GetMousePosition().y, 60);

  // Positions left of or above the client area are negative.
  input.OnMessage(Mouse(WM_MOUSEMOVE, -3, -7));
  input.Update();
  EXPECT_EQ(input.GetMousePosition().x, -3);
  EXPECT_EQ(input.GetMousePosition().y, -7);
  // -3 less the previous 95.
  EXPECT_EQ(input.GetMouseDelta().x, -98);

  // An Update with no moves zeroes the delta but keeps the position.
  input.Update();
  EXPECT_EQ(input.GetMouseDelta().x, 0);
  EXPECT_EQ(input.GetMouseDelta().y, 0);
  EXPECT_EQ(input.GetMousePosition().x, -3);
}

TEST(InputManager, WheelTakesTheLastNotchOfTheFrame) {
  InputManager input(nullptr, nullptr);
  // Two notches of 120 give 120, not 240: only the frame's last wheel message counts.
  input.OnMessage(Wheel(120));
  input.OnMessage(Wheel(120));
  input.Update();
  EXPECT_EQ(input.GetMouseWheel(), 120.0f);
  input.OnMessage(Wheel(120));
  input.OnMessage(Wheel(-240));
  input.Update();
  EXPECT_EQ(input.GetMouseWheel(), -240.0f);
  input.Update();
  EXPECT_EQ(input.GetMouseWheel(), 0.0f);
}

TEST(InputManager, EventsWaitForTheNextUpdate) {
  InputManager input(nullptr, nullptr);
  input.OnMessage(Down('S'));
  input.OnMessage(Mouse(WM_LBUTTONDOWN, 1, 1));
  // Messages are held until Update, so both still read up.
  EXPECT_FALSE(input.IsKeyDown('S'));
  EXPECT_FALSE(input.IsMouseButtonDown(MOUSE_BUTTON_LEFT));
  input.Update();
  EXPECT_TRUE(input.IsKeyDown('S'));
  EXPECT_TRUE(input.IsMouseButtonDown(MOUSE_BUTTON_LEFT));
  EXPECT_FALSE(input.IsCursorLocked());
}

}  // namespace
