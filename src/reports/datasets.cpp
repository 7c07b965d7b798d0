/*
 * Builds and runs the traceability report's statement, then turns the rows it streams into summary
 * rows for the report engine. DadosRastreabilidade::open runs the steps in a fixed order. It loads
 * the text with sqlRastreabilidade and binds every run value with bindRastreabilidadeRun.
 * Q_RastreabilidadeBeforeOpen then switches each optional segment off and back on as the filters
 * ask; it collects the names in Segmentos and switches them in one pass. Last, open reads the
 * server's date, opens the stream cursor and starts ResumoPipeline. The pipeline folds each run of
 * box rows into the summary row they share and passes each new row to an optional handler. It
 * reads forward only, so first() throws once next() has moved it.
 */
#include "reports/datasets.h"

#include "data/veska7.h"
#include "platform/core/errors.h"
#include "platform/sql/statementwait.h"
#include "platform/sql/streamcursor.h"
#include "platform/sql/query.h"

#include <QFile>

namespace r200 {

namespace {

// Every segment the before-open handler switches off before choosing; a segment missing from this
// list keeps whatever state the text gave it.
const QStringList kSegmentosResumo = {
    QStringLiteral("P_CODIGO_EMPRESA"), QStringLiteral("P_LINHA"),         QStringLiteral("P_PALLET"),
    QStringLiteral("P_ETIQUETA"),       QStringLiteral("P_DATA_ABATE"),    QStringLiteral("P_ORDEM_VENDA"),
    QStringLiteral("P_ORDEM_PRODUCAO"), QStringLiteral("P_DESTINO"),       QStringLiteral("P_CONTRATO"),
    QStringLiteral("SEM_CONTRATO"),     QStringLiteral("P_CAMARA"),        QStringLiteral("P_SEM_CAMARA"),
    QStringLiteral("P_DATA"),           QStringLiteral("P_ALMOXARIFADO"),  QStringLiteral("P_MIX_PRODUTO"),
    QStringLiteral("P_DATA_BASE"),      QStringLiteral("P_ID_TIPO_CONSERVACAO"), QStringLiteral("P_DISPONIVEL_VENDA"),
    QStringLiteral("P_BLOQUEADO"),      QStringLiteral("LISTA_CAIXAS"),
};


// The segments a before-open handler switches on, in its order. They are switched in one
// pass at the end: a parameter inside a switched-off segment can be bound all the same, so the
// text ends as if each had been switched on before its parameters were bound.
class Segmentos
{
public:
    // Holds a reference, so the query must outlive the collector.
    explicit Segmentos(sql::Query &q) : m_query(q) {}
    void on(const QString &segment) { m_names << segment; }
    // Switches every collected name on in one call; names added after apply() are not switched.
    void apply() { AlternaTrechosSQL(m_query, m_names, true); }

private:
    sql::Query &m_query;
    QStringList m_names;
};

} // namespace

// Throws Error when the resource cannot be opened, so a build without the statement fails at the
// first run.
QStringList sqlRastreabilidade()
{
    QFile file(QStringLiteral(":/r200/sql/rastreabilidade.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("O texto da consulta do relatório não está no módulo: %1").arg(file.fileName()));
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The file's own notes stay out of the statement the server logs; the line comments
    // inside it say why a condition is written as it is, next to it.
    while (!lines.isEmpty() && (lines.first().startsWith(QLatin1String("--")) || lines.first().isEmpty()))
        lines.removeFirst();
    // Only the leading run of comment and blank lines is dropped; any that come after the first
    // statement line stay in.
    return lines;
}

namespace {

// The segments that follow the panel's own filters, alike in the summary and the box lists.
void segmentosDoPainel(Segmentos &seg, sql::Query &q, const ReportFilters &f)
{
    // A code above zero narrows the report; 0 (the panel's "all") leaves the segment off and the
    // parameter unbound.
    if (f.number(CodeFilter::Empresa) > 0) {
        seg.on(QStringLiteral("P_CODIGO_EMPRESA"));
        q.setParam(QStringLiteral("P_CODIGO_EMPRESA"), f.number(CodeFilter::Empresa));
    }
    // -1 asks for boxes with no contract: that segment has no parameter, so nothing is bound.
    if (f.number(CodeFilter::Contrato) > 0) {
        seg.on(QStringLiteral("P_CONTRATO"));
        q.setParam(QStringLiteral("P_CONTRATO"), f.number(CodeFilter::Contrato));
    } else if (f.number(CodeFilter::Contrato) == -1) {
        seg.on(QStringLiteral("SEM_CONTRATO"));
    }
    if (f.number(CodeFilter::Almoxarifado) > 0) {
        seg.on(QStringLiteral("P_ALMOXARIFADO"));
        q.setParam(QStringLiteral("P_ALMOXARIFADO"), f.number(CodeFilter::Almoxarifado));
    }
    // The mix segment reads the product list through P_LISTA_MIX, bound as an array, not through a
    // parameter named after the segment.
    if (f.flags.vUtilizaFiltroMixProduto) {
        seg.on(QStringLiteral("P_MIX_PRODUTO"));
        q.setParam(QStringLiteral("P_LISTA_MIX"), f.flags.listaMixProduto);
    }
    if (f.flags.vUtilizaFiltroDataBase) {
        seg.on(QStringLiteral("P_DATA_BASE"));
        q.setParam(QStringLiteral("DATA_BASE"), f.dataBaseValue);
    }
    if (f.number(CodeFilter::Conservacao) > 0) {
        seg.on(QStringLiteral("P_ID_TIPO_CONSERVACAO"));
        q.setParam(QStringLiteral("P_ID_TIPO_CONSERVACAO"), f.number(CodeFilter::Conservacao));
    }
    // These two segments only switch text on and bind nothing.
    if (f.somenteDisponivel)
        seg.on(QStringLiteral("P_DISPONIVEL_VENDA"));
    if (!f.listarBloqueada)
        seg.on(QStringLiteral("P_BLOQUEADO"));
    if (f.number(CodeFilter::Pallet) > 0) {
        seg.on(QStringLiteral("P_PALLET"));
        q.setParam(QStringLiteral("P_PALLET"), f.number(CodeFilter::Pallet));
    }
    // The label filter is text, so it is tested with etiquetaFiltra() instead of a number above
    // zero.
    if (f.etiquetaFiltra()) {
        seg.on(QStringLiteral("P_ETIQUETA"));
        q.setParam(QStringLiteral("P_ETIQUETA"), f[CodeFilter::Etiqueta].text);
    }
    if (f.number(CodeFilter::OrdemVenda) > 0) {
        seg.on(QStringLiteral("P_ORDEM_VENDA"));
        q.setParam(QStringLiteral("P_ORDEM_VENDA"), f.number(CodeFilter::OrdemVenda));
    }
    if (f.number(CodeFilter::OrdemProducao) > 0) {
        seg.on(QStringLiteral("P_ORDEM_PRODUCAO"));
        q.setParam(QStringLiteral("P_ORDEM_PRODUCAO"), f.number(CodeFilter::OrdemProducao));
    }
}

} // namespace

// Binds each parameter whether or not its segment ends up on, and sends flags as 1 or 0. Several
// of these names are bound again by the before-open handler with the same value.
void bindRastreabilidadeRun(sql::Query &q, const ReportFilters &f)
{
    q.setParam(QStringLiteral("P_CODIGO_EMPRESA"), f.number(CodeFilter::Empresa));
    q.setParam(QStringLiteral("P_CODIGO_PRODUTO"), f.number(CodeFilter::Produto));
    // The line is bound by its stored key (its sequence number), while the before-open handler
    // decides whether to switch P_LINHA on from the typed number.
    q.setParam(QStringLiteral("P_LINHA"), f[CodeFilter::LinhaProduto].storedKey);
    q.setParam(QStringLiteral("P_CAMARA"), f.number(CodeFilter::Camara));
    q.setParam(QStringLiteral("P_CONTRATO"), f.number(CodeFilter::Contrato));
    q.setParam(QStringLiteral("P_DATA_INICIAL"), f.dataProducaoIni);
    q.setParam(QStringLiteral("P_DATA_FINAL"), f.dataProducaoFim);
    q.setParam(QStringLiteral("P_DIA_ESTOQUE_INI"), f.diasEstoqueIni);
    q.setParam(QStringLiteral("P_DIA_ESTOQUE_FIM"), f.diasEstoqueFim);
    q.setParam(QStringLiteral("P_TENDAL"), f.tendal ? 1 : 0);
    q.setParam(QStringLiteral("P_DESOSSA"), f.desossa ? 1 : 0);
    q.setParam(QStringLiteral("P_MIUDO"), f.miudos ? 1 : 0);
    q.setParam(QStringLiteral("P_SUBPRODUTO"), f.subProduto ? 1 : 0);
    q.setParam(QStringLiteral("FILTRA_SIF"), f.flags.vUtilizaFiltroSIF ? 1 : 0);
    q.setParam(QStringLiteral("P_LISTA_SIF"), f.flags.listaSIF);
    q.setParam(QStringLiteral("FILTRA_DATA_BASE"), f.flags.vUtilizaFiltroDataBase ? 1 : 0);
    q.setParam(QStringLiteral("DATA_BASE"), f.dataBaseValue);
    q.setParam(QStringLiteral("P_ID_TIPO_CONSERVACAO"), f.number(CodeFilter::Conservacao));
    // 1 only for the synthetic-by-slaughter-sequence option; the other two options send 0.
    q.setParam(QStringLiteral("p_listar_sequencia_abate"), f.opcao == ReportOption::SinteticoSeqAbate ? 1 : 0);
    q.setParam(QStringLiteral("p_listarSIF"), f.listarSif == SifListing::OrigemMateriaPrima ? 1 : 0);
}

// Switching everything off first means segments switched on for an earlier run on the same query
// never carry over.
void Q_RastreabilidadeBeforeOpen(sql::Query &q, const ReportFilters &f, bool caixas)
{
    AlternaTrechosSQL(q, kSegmentosResumo, false);
    Segmentos seg(q);
    if (caixas)
        seg.on(QStringLiteral("LISTA_CAIXAS"));
    segmentosDoPainel(seg, q, f);
    // Only switched on here: its value was bound by the run.
    if (f.number(CodeFilter::LinhaProduto) > 0)
        seg.on(QStringLiteral("P_LINHA")); // bound by the run: the line's sequence number
    // A positive chamber narrows to that chamber; -1 picks boxes with no chamber, through a
    // segment with no parameter.
    if (f.number(CodeFilter::Camara) > 0)
        seg.on(QStringLiteral("P_CAMARA"));
    else if (f.number(CodeFilter::Camara) == -1)
        seg.on(QStringLiteral("P_SEM_CAMARA"));
    // The production dates are bound by the run (P_DATA_INICIAL/P_DATA_FINAL); here only the
    // segment is switched on.
    if (f.dataProducao)
        seg.on(QStringLiteral("P_DATA"));
    // The slaughter dates are bound only here, and only when that filter is ticked.
    if (f.dataAbate) {
        seg.on(QStringLiteral("P_DATA_ABATE"));
        q.setParam(QStringLiteral("P_DATA_ABATE_INICIAL"), f.dataAbateIni);
        q.setParam(QStringLiteral("P_DATA_ABATE_FINAL"), f.dataAbateFim);
    }
    if (f.number(CodeFilter::Destino) > 0) {
        seg.on(QStringLiteral("P_DESTINO"));
        q.setParam(QStringLiteral("P_DESTINO"), f.number(CodeFilter::Destino));
    }
    // Must come last, after every on() call, so that the collected segments are switched on.
    seg.apply();
}

} // namespace r200

namespace r200 {

ResumoPipeline::ResumoPipeline(sql::StreamCursor &rows) : m_rows(rows) {}

// Throws Error naming the column when the statement's result lacks it.
int ResumoPipeline::column(const char *name) const
{
    const int at = m_rows.indexOf(QLatin1String(name));
    if (at < 0)
        throw Error(QStringLiteral("Campo não encontrado: %1").arg(QLatin1String(name)));
    return at;
}

// Resets the counters, maps the summary columns, resolves the box columns, then reads the first
// summary row so that eof() and the values hold before first() is called.
void ResumoPipeline::start(bool caixas)
{
    m_caixasPorLinha = caixas;
    m_moved = false;
    m_row = 0;
    m_rowsRead = 0;
    m_boxesRead = 0;
    m_index.clear();
    m_columns.clear();
    // The summary's columns; the box's own are read for its list.
    static const QStringList deCaixa{QStringLiteral("NUMERO_CAIXA"), QStringLiteral("SEQUENCIA_ABATE_CAIXA"),
                                     QStringLiteral("ID_CAMARA"), QStringLiteral("QTD_PC_CAIXA"),
                                     QStringLiteral("PESO_CAIXA")};
    const QStringList names = m_rows.fieldNames();
    for (int i = 0; i < names.size(); ++i) {
        // Box-only columns are matched in upper case, whatever case the cursor reports.
        const QString name = names.at(i).toUpper();
        if (deCaixa.contains(name))
            continue;
        // Both the upper-case name and the name as sent point at the same summary position, so
        // fieldIndex finds either. E.g. fields [A, NUMERO_CAIXA, B] give m_columns {0, 2} and A→0,
        // B→1.
        m_index.insert(name, int(m_columns.size()));
        m_index.insert(names.at(i), int(m_columns.size()));
        m_columns.push_back(i);
    }
    // CAIXAS is required even without box lists; a statement without it throws here.
    m_caixasColumn = column("CAIXAS");
    // Without box lists these positions stay -1, and readRow never reads them in that mode.
    if (caixas) {
        m_numeroColumn = column("NUMERO_CAIXA");
        m_dataProducaoColumn = column("DATA_PRODUCAO");
        m_sequenciaColumn = column("SEQUENCIA_ABATE_CAIXA");
        m_camaraColumn = column("ID_CAMARA");
        m_pecasColumn = column("QTD_PC_CAIXA");
        m_pesoColumn = column("PESO_CAIXA");
    }
    // One slot per summary column, filled by readRow.
    m_values.assign(m_columns.size(), QVariant());
    readRow();
}

// Clearing the values makes valueAt return null QVariants; start() resets everything else.
void ResumoPipeline::stop()
{
    m_eof = true;
    m_values.clear();
    m_caixas.clear();
}

bool ResumoPipeline::hasRow(int row)
{
    // Checked before every read, so a cancel takes effect at the next row the cursor is asked for.
    if (m_stopRequested)
        throw sql::StatementCancelled();
    // Asks the cursor for at least row + 1 rows, fetching as far as that needs.
    return m_rows.hasAtLeast(row + 1);
}

void ResumoPipeline::readRow()
{
    m_caixas.clear();
    // The current row is past the end when the cursor has no row at m_row.
    m_eof = !hasRow(m_row);
    // Past the last row the values of the last one stay: the last page's header and footer
    // print them.
    if (m_eof)
        return;
    for (size_t i = 0; i < m_columns.size(); ++i)
        m_values[i] = m_rows.value(m_row, m_columns[i]);
    ++m_rowsRead;
    // Without box lists, one cursor row is one summary row.
    if (!m_caixasPorLinha) {
        ++m_row;
        return;
    }
    // The boxes of this row are the CAIXAS rows from here on.
    const int caixas = m_rows.value(m_row, m_caixasColumn).toInt();
    m_caixas.reserve(size_t(caixas));
    m_boxesRead += caixas;
    for (int end = m_row + caixas; m_row < end; ++m_row) {
        // A count larger than the rows left is an error, not a short list.
        if (!hasRow(m_row))
            throw Error(QStringLiteral("A consulta do relatório terminou antes das caixas da linha"));
        // A box counts as addressed when its ID_CAMARA is not null.
        m_caixas.push_back({m_rows.value(m_row, m_numeroColumn), m_rows.value(m_row, m_dataProducaoColumn),
                            m_rows.value(m_row, m_sequenciaColumn), !m_rows.value(m_row, m_camaraColumn).isNull(),
                            m_rows.value(m_row, m_pecasColumn), m_rows.value(m_row, m_pesoColumn).toDouble()});
    }
}

void ResumoPipeline::setRowHandler(std::function<void()> handler)
{
    m_rowHandler = std::move(handler);
    // start() has already read the first row, so a handler set before any next() is called at once
    // for that row and does not miss it.
    if (m_rowHandler && !m_eof && !m_moved)
        m_rowHandler();
}

// Does not rewind. It is allowed only while the first row read by start() is still current; after
// next() it throws and the run must be opened again.
void ResumoPipeline::first()
{
    if (m_moved)
        throw Error(QStringLiteral("Os dados do relatório já foram lidos; execute-o novamente"));
}

void ResumoPipeline::next()
{
    // A no-op at the end, so the handler is never called past the last row.
    if (m_eof)
        return;
    m_moved = true;
    readRow();
    if (m_rowHandler && !m_eof)
        m_rowHandler();
}

bool ResumoPipeline::eof() const
{
    return m_eof;
}

int ResumoPipeline::fieldIndex(const QString &fieldName) const
{
    // The name as given is tried first, then its upper-case form.
    auto at = m_index.constFind(fieldName);
    if (at == m_index.constEnd())
        at = m_index.constFind(fieldName.toUpper());
    if (at == m_index.constEnd())
        throw Error(QStringLiteral("Campo não encontrado: %1").arg(fieldName));
    return *at;
}

QVariant ResumoPipeline::valueAt(int fieldIndex) const
{
    // An index out of range gives a null QVariant instead of throwing.
    return fieldIndex >= 0 && size_t(fieldIndex) < m_values.size() ? m_values[size_t(fieldIndex)] : QVariant();
}

// m_resumo gets *m_cursor; m_cursor is declared before m_resumo, so the cursor already exists when
// the pipeline is built.
DadosRastreabilidade::DadosRastreabilidade(sql::Connection &connection)
    : m_connection(connection)
    , m_statement(std::make_unique<sql::Query>(connection))
    , m_cursor(std::make_unique<sql::StreamCursor>(connection))
    , m_resumo(*m_cursor)
{
}

DadosRastreabilidade::~DadosRastreabilidade() = default;

void DadosRastreabilidade::open(const ReportFilters &f, bool caixas)
{
    // Closing first lets the same object be opened again for a new run.
    close();
    m_statements = 0;
    sql::Query &q = *m_statement;
    q.setSql(sqlRastreabilidade());
    // The run's bindings come before the before-open handler, which then switches segments and
    // rebinds what they need.
    bindRastreabilidadeRun(q, f);
    Q_RastreabilidadeBeforeOpen(q, f, caixas);
    // A separate statement reads the server's date; it is counted in statementsSent.
    sql::Query hoje(m_connection);
    hoje.setSql(QStringLiteral("SELECT VESKA.DATA_SERVIDOR() HOJE"));
    hoje.open();
    ++m_statements;
    // Bound last, just before the cursor opens the statement.
    q.setParam(QStringLiteral("P_DATA_SERVIDOR"), hoje.field(0).value());
    m_cursor->open(q);
    ++m_statements; // the cursor's declaration
    // Must follow the cursor's open: start() reads field names and the first rows from it.
    m_resumo.start(caixas);
}

void DadosRastreabilidade::close()
{
    // The pipeline is stopped before the cursor closes, so it reports end of data instead of
    // reading a closed cursor.
    m_resumo.stop();
    m_cursor->close();
}

bool DadosRastreabilidade::isOpen() const
{
    return m_cursor->isOpen();
}

int DadosRastreabilidade::statementsSent() const
{
    // The statements counted by open() plus each fetch the cursor has made.
    return m_statements + m_cursor->fetches();
}

} // namespace r200
