// r200-report: runs the R200 report without a window, through the very same run as the
// report window's "&Visualiza", and writes it to a PDF or archive file.
//
//   r200-report [--settings FILE] --pdf FILE | --archive FILE [filters...]
//
// The settings text is the host's ("SERVER NAME=...", "USER NAME=...", "PASSWORD=...",
// "DEFAULT COMPANY=..."), read from FILE or standard input. Filters fill the report window's
// panel as a user would, each code described as when its field is left. See --help.

#include "data/globallibrary.h"
#include "module/module.h"
#include "platform/core/errors.h"
#include "platform/widgets/dateedit.h"
#include "platform/widgets/messageservice.h"
#include "reports/rrastreabilidadeestoquefisicoproduto.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <iterator>

using namespace r200;

namespace {

const char *const kUsage =
    "usage: r200-report [--settings FILE] (--pdf FILE | --archive FILE) [filters]\n"
    "  --settings FILE            the host's settings text (default: standard input)\n"
    "  --empresa-sessao CODE      the session's company, as the host's SetEmpresa\n"
    "code filters (0 = all; -1 = none for --camara and --contrato):\n"
    "  --empresa N  --almoxarifado N  --linha N  --camara N  --contrato N  --conservacao N\n"
    "  --produto N  --mix N  --pallet N  --etiqueta TEXT  --destino N  --ordem-producao N\n"
    "  --ordem-venda N\n"
    "  --sif LIST                 SIF numbers, comma separated (one line each in the panel)\n"
    "  --sem-tendal --sem-desossa --sem-miudos --sem-subproduto   leave a product class out\n"
    "  --data-base DATE           stock position at DATE (dd/mm/yyyy [hh:mm])\n"
    "  --data-abate INI,FIM       slaughter dates   --data-producao INI,FIM  production dates\n"
    "  --dias-estoque INI,FIM     stock age range in days (default 0,9999)\n"
    "  --somente-disponiveis      only chambers available for sale\n"
    "  --listar-bloqueadas        list boxes of blocked production too\n"
    "  --opcao analitico|sintetico|seq-abate   (default sintetico)\n"
    "  --listar-sif embalagem|origem           (default embalagem)\n"
    "  --agrupar-enderecadas      addressed labels in their own list (analitico)\n";

[[noreturn]] void usage(const QString &why)
{
    std::fprintf(stderr, "r200-report: %s\n%s", qPrintable(why), kUsage);
    std::exit(2);
}

QDateTime parseDate(const QString &text)
{
    for (const char *format : {"dd/MM/yyyy HH:mm", "dd/MM/yyyy", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(text.trimmed(), QLatin1String(format));
        if (dt.isValid())
            return dt;
    }
    usage(QStringLiteral("not a date: ") + text);
}

QPair<QDateTime, QDateTime> parseRange(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        usage(QStringLiteral("expected INI,FIM: ") + text);
    return {parseDate(parts[0]), parseDate(parts[1])};
}

class Runner
{
public:
    explicit Runner(TF_RRastreabilidadeEstoqueFisicoProduto &window) : w(window) {}

    template <typename T>
    T *child(const QString &name)
    {
        T *c = w.findChild<T *>(name);
        if (!c)
            throw Error(QStringLiteral("no control ") + name);
        return c;
    }

    // A code filter typed and left, so its description (and stored key) follows.
    void code(const QString &suffix, const QString &value)
    {
        auto *edit = child<QLineEdit>(QStringLiteral("edt") + suffix);
        edit->setText(value);
        w.edtExit(edit);
    }

    void tick(const QString &name, bool on)
    {
        auto *box = child<QCheckBox>(name);
        if (box->isChecked() != on)
            box->click();
    }

    TF_RRastreabilidadeEstoqueFisicoProduto &w;
};

} // namespace

int main(int argc, char **argv)
{
    // Nothing is shown: no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    QString settingsFile = QStringLiteral("-");
    QString pdf, archive;
    QList<QPair<QString, QString>> options;
    static const QStringList flags = {"--sem-tendal", "--sem-desossa", "--sem-miudos", "--sem-subproduto",
                                      "--somente-disponiveis", "--listar-bloqueadas", "--agrupar-enderecadas"};
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (flags.contains(a)) {
            options.append({a, QString()});
            continue;
        }
        if (!a.startsWith(QLatin1String("--")) || i + 1 >= args.size())
            usage(QStringLiteral("unexpected argument ") + a);
        const QString value = args[++i];
        if (a == QLatin1String("--settings"))
            settingsFile = value;
        else if (a == QLatin1String("--pdf"))
            pdf = value;
        else if (a == QLatin1String("--archive"))
            archive = value;
        else
            options.append({a, value});
    }
    if (pdf.isEmpty() == archive.isEmpty())
        usage(QStringLiteral("give one of --pdf FILE or --archive FILE"));

    QByteArray settings;
    if (settingsFile == QLatin1String("-")) {
        const std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        settings = QByteArray::fromStdString(in);
    } else {
        QFile f(settingsFile);
        if (!f.open(QIODevice::ReadOnly))
            usage(QStringLiteral("cannot read the settings file ") + settingsFile);
        settings = f.readAll();
    }

    // Every box the run would show goes to standard error instead; a failed check ends the run.
    MessageService::setHandler([](MessageService::Kind, const QString &text) {
        std::fprintf(stderr, "r200-report: %s\n", qPrintable(text));
    });

    int status = 0;
    try {
        module::load();
        module::DBSyncXE(settings.constData());
        settings.fill('\0');
        TF_RRastreabilidadeEstoqueFisicoProduto window;
        Runner r(window);
        for (const auto &[option, value] : options) {
            static const QHash<QString, QString> codes = {
                {"--empresa", "Empresa"},           {"--almoxarifado", "Almoxarifado"}, {"--linha", "LinhaProduto"},
                {"--camara", "Camara"},             {"--contrato", "Contrato"},         {"--conservacao", "Conservacao"},
                {"--produto", "Produto"},           {"--pallet", "Pallet"},             {"--etiqueta", "Etiqueta"},
                {"--destino", "Destino"},           {"--ordem-producao", "OrdemProducao"}, {"--ordem-venda", "OrdemVenda"},
            };
            if (option == QLatin1String("--empresa-sessao")) {
                bool ok = false;
                const double company = value.toDouble(&ok);
                if (!ok)
                    usage(QStringLiteral("not a company code: ") + value);
                module::SetEmpresa(company);
            } else if (codes.contains(option)) {
                r.code(codes.value(option), value);
            } else if (option == QLatin1String("--mix")) {
                r.tick(QStringLiteral("ckbMixProduto"), true);
                r.code(QStringLiteral("MixProduto"), value);
            } else if (option == QLatin1String("--sif")) {
                r.child<QPlainTextEdit>(QStringLiteral("edtSIF"))->setPlainText(value.split(QLatin1Char(',')).join(QLatin1Char('\n')));
            } else if (option.startsWith(QLatin1String("--sem-"))) {
                static const QHash<QString, QString> classes = {{"--sem-tendal", "ckbTendal"}, {"--sem-desossa", "ckbDesossa"},
                                                                {"--sem-miudos", "ckbMiudos"}, {"--sem-subproduto", "ckbSubProduto"}};
                r.tick(classes.value(option), false);
            } else if (option == QLatin1String("--data-base")) {
                r.tick(QStringLiteral("ckbDataBase"), true);
                r.child<DateEdit>(QStringLiteral("edtDataBase"))->setDateTime(parseDate(value));
            } else if (option == QLatin1String("--data-abate") || option == QLatin1String("--data-producao")) {
                const QString name = option == QLatin1String("--data-abate") ? QStringLiteral("DataAbate") : QStringLiteral("DataProducao");
                const auto range = parseRange(value);
                r.tick(QStringLiteral("ckb") + name, true);
                r.child<DateEdit>(QStringLiteral("edt") + name + QStringLiteral("Ini"))->setDateTime(range.first);
                r.child<DateEdit>(QStringLiteral("edt") + name + QStringLiteral("Fim"))->setDateTime(range.second);
            } else if (option == QLatin1String("--dias-estoque")) {
                const QStringList parts = value.split(QLatin1Char(','));
                if (parts.size() != 2)
                    usage(QStringLiteral("expected INI,FIM: ") + value);
                r.child<QLineEdit>(QStringLiteral("edtDiasEstoqueIni"))->setText(parts[0].trimmed());
                r.child<QLineEdit>(QStringLiteral("edtDiasEstoqueFim"))->setText(parts[1].trimmed());
            } else if (option == QLatin1String("--somente-disponiveis")) {
                r.tick(QStringLiteral("ckbListarSomenteCaixasDisponivel"), true);
            } else if (option == QLatin1String("--listar-bloqueadas")) {
                r.tick(QStringLiteral("ckbListarCaixaProducaoBloqueda"), true);
            } else if (option == QLatin1String("--agrupar-enderecadas")) {
                r.tick(QStringLiteral("ckbAgruparEnderecadas"), true);
            } else if (option == QLatin1String("--opcao")) {
                static const QStringList opcoes = {"analitico", "sintetico", "seq-abate"};
                const int index = int(opcoes.indexOf(value));
                if (index < 0)
                    usage(QStringLiteral("--opcao takes analitico, sintetico or seq-abate"));
                r.child<QRadioButton>(QStringLiteral("rgOpcaoRelatorio") + QString::number(index))->click();
            } else if (option == QLatin1String("--listar-sif")) {
                static const QStringList listar = {"embalagem", "origem"};
                const int index = int(listar.indexOf(value));
                if (index < 0)
                    usage(QStringLiteral("--listar-sif takes embalagem or origem"));
                r.child<QRadioButton>(QStringLiteral("cxRGListarSIF") + QString::number(index))->click();
            } else {
                usage(QStringLiteral("unknown option ") + option);
            }
        }
        if (!pdf.isEmpty())
            window.executaRelatorio(TF_RRastreabilidadeEstoqueFisicoProduto::Saida::PdfFile, pdf);
        else
            window.executaRelatorio(TF_RRastreabilidadeEstoqueFisicoProduto::Saida::ArchiveFile, archive);
        std::printf("r200-report: report written to %s\n", qPrintable(pdf.isEmpty() ? archive : pdf));
    } catch (const Abort &) {
        status = 1; // a check refused the filters; its message is above
    } catch (const Error &e) {
        std::fprintf(stderr, "r200-report: %s\n", qPrintable(e.text()));
        status = 1;
    }
    module::unload();
    return status;
}
