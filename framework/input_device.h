#pragma once

#include <cstdint>

#include "framework/key_list.h"
#include "host/display_service.h"

// The hardware keys: constructing the device opens the input (key presses
// arrive), destroying it closes it. The framework closes it while the
// application is suspended. UI thread; all results 0.
namespace framework {

class InputDevice {
 public:
  explicit InputDevice(host::DisplayService& service);
  virtual ~InputDevice();
  InputDevice(const InputDevice&) = delete;
  InputDevice& operator=(const InputDevice&) = delete;

  std::int32_t Open();
  std::int32_t Close();
  // The key codes of the eight hardware keys. On the desktop they are fixed:
  // the arrows, Enter and A, B, C (a game controller's buttons arrive as the
  // same codes).
  std::int32_t GetKeyList(KeyList& keys) const;

 private:
  host::DisplayService* service_;
};

}  // namespace framework
