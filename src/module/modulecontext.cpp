#include "module/modulecontext.h"

#include "data/globallibrary.h"
#include "forms/connectwait.h"
#include "lookup/pesquisaglobal7.h"
#include "lookup/pesquisaglobal7report.h"
#include "platform/widgets/messageservice.h"

#include <QApplication>

namespace r200 {

ModuleContext::ModuleContext()
    : m_connectWait(qobject_cast<QApplication *>(QCoreApplication::instance()) ? std::make_unique<ConnectWait>() : nullptr)
    , m_library(std::make_unique<TGlobal_Library>())
    , m_single(std::make_unique<TF_PesquisaGlobal7>())
    , m_multi(std::make_unique<TF_PesquisaGlobal7Report>())
{
    Global_Library = m_library.get();
    F_PesquisaGlobal7 = m_single.get();
    F_PesquisaGlobal7Report = m_multi.get();
    // Every warning and error a user is shown goes to the module's log too.
    MessageService::setRecorder([](MessageService::Kind kind, const QString &text) {
        if (kind != MessageService::Kind::Information && Global_Library)
            Global_Library->appendToLog(QStringLiteral("Mensagem ao usuário: ") + text);
    });
}

ModuleContext::~ModuleContext()
{
    // The names go first, so nothing reaches an object while it is being freed.
    MessageService::setRecorder({});
    F_PesquisaGlobal7 = nullptr;
    F_PesquisaGlobal7Report = nullptr;
    Global_Library = nullptr;
    m_single.reset();
    m_multi.reset();
    m_library.reset();
}

} // namespace r200
