#pragma once

#include <QCursor>
#include <QGuiApplication>
#include <QScopeGuard>

namespace r200 {

// The wait cursor until the returned guard goes out of scope, however the scope ends.
//   const auto wait = waitCursor();
[[nodiscard]] inline auto waitCursor()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    return qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
}

} // namespace r200
