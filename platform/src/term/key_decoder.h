// Turns the bytes a terminal sends for key presses into PC keys: plain
// characters (UTF-8 as their code page 437 code) and extended keys (character
// 0 and the PC scan code) for the escape sequences of xterm-like terminals and
// the Linux console. A pure object: no device, no clock. The caller owns the
// timing: bytes that could be the start of a longer sequence (a lone ESC, a
// half-arrived sequence) are held until more bytes come or the caller says
// that the short wait for them has passed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace platform::term {

class KeyDecoder {
 public:
  // Decodes bytes, appending each key completed by them to *keys. A sequence
  // the decoder does not know is dropped whole, so none of its bytes ever
  // arrives as typed characters; so are UTF-8 characters that code page 437
  // lacks and malformed UTF-8.
  void feed(std::string_view bytes, std::vector<Key>* keys);

  // No more bytes came within the short wait after the last ones: what is
  // held is complete as it stands. A lone ESC becomes the Esc key, ESC with
  // '[' or 'O' after it Alt with that key; the rest of an unfinished sequence
  // is dropped.
  void timeout(std::vector<Key>* keys);

  // True while bytes are held waiting for more (the caller should then call
  // timeout() when its short wait has passed).
  bool pending() const { return !held_.empty(); }

 private:
  void decode(bool complete, std::vector<Key>* keys);
  std::string held_;
  // An overlong control sequence is being skipped up to its final byte.
  bool skipping_ = false;
};

}  // namespace platform::term
