// What the fork server's LZW pages went through (see lzw_scanlines.cpp).

#pragma once

#include <cstddef>

namespace fastlzw {

// Whether LZW pages go through the fast encoder (by default unless
// PELVORIN_FAST_LZW=0); a page keeps the encoder it started with.
void UseFastEncoder(bool use);
// Strips the fast encoder has written in this process.
std::size_t FastStripsWritten();

} // namespace fastlzw
