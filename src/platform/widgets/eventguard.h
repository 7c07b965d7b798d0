#pragma once

#include <QObject>
#include <QWidget>

#include <functional>
#include <type_traits>

namespace r200 {

// The event boundary: no exception may cross Qt's event loop. Runs fn; the silent abort
// (r200::Abort) ends it without a message, any other exception is shown in an error box
// (r200::Error by its text, std::exception by what()). True when fn ran to its end.
bool guard(const std::function<void()> &fn, QWidget *parent = nullptr);

// connect() with the handler behind guard(): the one way a widget's handler is wired to a
// signal. The handler runs while `context` lives, and its error boxes are `context`'s.
//   connectGuarded(button, &QToolButton::clicked, this, [this] { btnClick(button); });
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection connectGuarded(Sender *sender, Signal signal, QWidget *context, Handler handler)
{
    return QObject::connect(sender, signal, context, [context, handler](const auto &...args) {
        guard(
            [&] {
                if constexpr (std::is_invocable_v<Handler, decltype(args)...>)
                    handler(args...);
                else
                    handler(); // the handler takes none of the signal's arguments
            },
            context);
    });
}

} // namespace r200
