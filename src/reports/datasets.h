#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace r200 {
namespace sql {
class Query;
}

// The panel's filters as the report's statements read them. Numeric filters are the
// numeric values of their edits, never their text.
struct FiltrosRastreabilidade
{
    double empresa = 0;
    double almoxarifado = 0;
    double linhaProduto = 0;   // the line code typed
    int linhaChave = 0;        // the line's sequence number found by its description
    double camara = 0;         // -1: boxes in no chamber
    double contrato = 0;       // -1: boxes with no contract
    double conservacao = 0;
    double produto = 0;
    double pallet = 0;
    QString etiqueta;          // the label filter's text as typed
    double destino = 0;
    double ordemProducao = 0;
    double ordemVenda = 0;

    bool tendal = true;
    bool desossa = true;
    bool miudos = true;
    bool subProduto = true;

    bool dataProducao = false; // "Data Produção" ticked
    QDate dataProducaoIni;
    QDate dataProducaoFim;
    bool dataAbate = false;    // "Data Abate" ticked
    QDate dataAbateIni;
    QDate dataAbateFim;
    QDateTime dataBase;

    double diasEstoqueIni = 0;
    double diasEstoqueFim = 9999;

    bool somenteDisponivel = false;  // only chambers available for sale
    bool listarBloqueada = false;    // list boxes whose production is blocked too
    bool agruparEnderecadas = false; // addressed labels in their own list
    int opcaoRelatorio = 1;          // 0 Analítico, 1 Sintético, 2 Sintético por Seq. Abate
    int listarSif = 0;               // 0 packing SIF, 1 raw material's origin

    // Set by the run.
    double utilizaFiltroSIF = 0;
    double utilizaFiltroMixProduto = 0;
    double utilizaFiltroDataBase = 0;

    bool etiquetaFiltra() const { return etiqueta != QLatin1String("0") && !etiqueta.isEmpty(); }
};

// The three statements, every optional segment in its active form.
QStringList sqlRastreabilidade();
QStringList sqlRastreabilidadeAna();
QStringList sqlRastreabilidadeAnaEnderecadas();

// Binds what the run binds on the summary before opening it.
void bindRastreabilidadeRun(sql::Query &q, const FiltrosRastreabilidade &f);

// Before-open handlers: switch every segment off, then on as the filters (and, for the
// box lists, the summary's current row) call for, binding what each segment needs.
void Q_RastreabilidadeBeforeOpen(sql::Query &q, const FiltrosRastreabilidade &f);
void Q_RastreabilidadeAnaBeforeOpen(sql::Query &q, const FiltrosRastreabilidade &f, sql::Query &resumo);
void Q_RastreabilidadeAnaEnderecadasBeforeOpen(sql::Query &q, const FiltrosRastreabilidade &f, sql::Query &resumo);

} // namespace r200
