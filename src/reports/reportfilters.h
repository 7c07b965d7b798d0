#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantList>

#include <array>

namespace r200 {

// The thirteen code filters of the report, in the panel's order. Each is named by the suffix
// of its panel controls ("edt", "btn" and "txt" + suffix); codefilters.h describes each one.
enum class CodeFilter {
    Empresa,
    Almoxarifado,
    LinhaProduto,
    Camara,
    Contrato,
    Conservacao,
    Produto,
    MixProduto,
    Pallet,
    Etiqueta,
    Destino,
    OrdemProducao,
    OrdemVenda,
};
constexpr int kCodeFilterCount = 13;

// One code filter as the user left it.
struct CodeFilterValue
{
    QString text = QStringLiteral("0"); // as typed; "0" (or empty) means all
    double number = 0;                  // its numeric value (0 for the label filter, which is text)
    int storedKey = 0;                  // the key its description found (the line's sequence number)
    QString description;                // what its description label shows ("<Todas>", a name...)
};

enum class ReportOption { Analitico, Sintetico, SinteticoSeqAbate };
enum class SifListing { LocalEmbalagem, OrigemMateriaPrima };

// What a run derives from the filters and the statements and the page header read.
struct RunFlags
{
    bool vUtilizaFiltroSIF = false;         // the SIF list has at least one line
    bool vUtilizaFiltroMixProduto = false;  // listaMixProduto holds the mix's products
    bool vUtilizaFiltroDataBase = false;
    bool vUtilizaFiltroDataAbate = false;
    bool vUtilizaFiltroDataProducao = false;
    QString cabecalhoSIF;                   // the SIF list as the page header echoes it
    QString cabecalhoMixProduto;            // "code - description" of the mix
    // The lists the run's statement reads, bound with it as arrays.
    QVariantList listaSIF;                  // the SIF numbers of the list's lines
    QVariantList listaMixProduto;           // the product sequences of the chosen mix
};

// Everything a report run reads: the panel's filters as one value. The window fills it from
// its controls, r200-report from its options, tests directly.
struct ReportFilters
{
    std::array<CodeFilterValue, kCodeFilterCount> codes;

    CodeFilterValue &operator[](CodeFilter f) { return codes[size_t(f)]; }
    const CodeFilterValue &operator[](CodeFilter f) const { return codes[size_t(f)]; }
    double number(CodeFilter f) const { return (*this)[f].number; }
    // Sets a numeric filter as if typed.
    void set(CodeFilter f, double value);

    QString sifText;            // the SIF list as typed: one number per line
    bool mixProduto = false;    // "Mix de Produto" ticked

    bool tendal = true;         // the four product classes
    bool desossa = true;
    bool miudos = true;
    bool subProduto = true;

    bool dataBase = false;      // "Data Base" ticked
    QDateTime dataBaseValue;    // null when the edit is empty
    bool dataAbate = false;
    QDate dataAbateIni;
    QDate dataAbateFim;
    bool dataProducao = false;
    QDate dataProducaoIni;
    QDate dataProducaoFim;

    // Stock age in days; the texts are what the page header echoes.
    double diasEstoqueIni = 0;
    double diasEstoqueFim = 9999;
    QString diasEstoqueIniText = QStringLiteral("0");
    QString diasEstoqueFimText = QStringLiteral("9999");

    bool somenteDisponivel = false;  // only chambers available for sale
    bool listarBloqueada = false;    // boxes of blocked production too
    bool agruparEnderecadas = false; // addressed labels in their own list
    ReportOption opcao = ReportOption::Sintetico;
    SifListing listarSif = SifListing::LocalEmbalagem;

    // Set by the run (ReportRun::prepare); zero in filters that no run has seen.
    RunFlags flags;

    // The label filter narrows the report (its text is neither empty nor "0").
    bool etiquetaFiltra() const;
};

} // namespace r200
