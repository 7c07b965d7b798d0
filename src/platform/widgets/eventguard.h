#pragma once

#include <functional>

class QWidget;

namespace r200 {

// The event boundary: no exception may cross Qt's event loop. Runs fn; the silent abort
// (r200::Abort) ends it without a message, any other exception is shown in an error box
// (r200::Error by its text, std::exception by what()). True when fn ran to its end.
bool guard(const std::function<void()> &fn, QWidget *parent = nullptr);

// A slot that runs f inside guard(), for connect().
template <typename F>
auto guarded(F f)
{
    return [f](auto &&...args) { guard([&] { f(args...); }); };
}

} // namespace r200
