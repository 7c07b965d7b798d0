/*
 * Runs a handler and turns any exception into silence (Abort) or an error box parented to the
 * given widget, returning whether the handler ran to its end.
 */
#include "platform/widgets/eventguard.h"

#include "platform/core/errors.h"
#include "platform/widgets/messageservice.h"

#include <QString>

#include <exception>

namespace r200 {

bool guard(const std::function<void()> &fn, QWidget *parent)
{
    try {
        fn();
        return true;
    } catch (const Abort &) {
    } catch (const Error &e) {
        MessageService::error(parent, e.userText());
    } catch (const std::exception &e) {
        MessageService::error(parent, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        MessageService::error(parent, QStringLiteral("Erro desconhecido."));
    }
    // False for every caught exception, the silent Abort included.
    return false;
}

} // namespace r200
