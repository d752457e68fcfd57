#pragma once

#include <functional>

//! Passes over many rows of pixels split into a few bands worked at once: such passes are bound by memory,
//! which one core alone cannot keep busy.
namespace RowBands {

//! Calls `body(from, to)` for consecutive bands covering rows 0...rows - 1, some on a small pool of threads of
//! its own, and returns when every band is done. Fewer than a few hundred rows stay on the calling thread.
//! Bands never share a row, so `body` may write its rows without locks.
void run(int rows, const std::function<void(int from, int to)>& body);

} // namespace RowBands
