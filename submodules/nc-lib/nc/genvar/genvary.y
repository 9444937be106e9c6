/* The grammar of the formula language. Every rule computes its value while
   the formula is parsed; the start rule stores the resulting matrix in the
   parse context. Values on the stack are owned by it (freed by the
   destructors below when the parse stops on an error); an action owns its
   right-hand side and frees what it does not return before YYERROR. No C++
   exception leaves an action: the functions called report through yyerror
   and return null or 0, or hold a failed allocation in the parse context
   (GenVarHoldException), which GenerateVariable throws again once the parse
   has stopped and freed its stack. */
%define api.pure full
%define parse.error verbose
%define api.token.prefix {TK_}
%parse-param {void* scanner}
%lex-param {void* scanner}

%code requires {
#include <cstdint>
#include "nc/genvar/parstr.h"
/* Relocatable values: the stack may grow beyond its first 200 entries. */
#define YYSTYPE_IS_TRIVIAL 1
}

%code provides {
int yylex(YYSTYPE* pValue, void* scanner);
}

%code {
#include <cmath>
#include <new>

#include "nc/genvar/GenVarDetail.h"

#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

namespace
{
/* 64-bit integer arithmetic that wraps instead of trapping. */
std::int64_t Wrap(std::uint64_t v)
{
    return static_cast<std::int64_t>(v);
}
std::int64_t IntAdd(std::int64_t a, std::int64_t b)
{
    return Wrap(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t IntSub(std::int64_t a, std::int64_t b)
{
    return Wrap(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
std::int64_t IntMul(std::int64_t a, std::int64_t b)
{
    return Wrap(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
std::int64_t IntDiv(std::int64_t a, std::int64_t b)
{
    return (b == -1) ? IntSub(0, a) : a / b;
}
std::int64_t IntRem(std::int64_t a, std::int64_t b)
{
    return (b == -1) ? 0 : a % b;
}

/* Inside a catch block: the allocation failure ends the evaluation. */
void OutOfMemory(void* scanner)
{
    GenVarHoldException(scanner);
}

/* make(), or null with the allocation failure held. */
template <class F>
IntegerSet* MakeSet(void* scanner, F&& make)
{
    try {
        return make();
    } catch (...) {
        OutOfMemory(scanner);
        return nullptr;
    }
}
/* A set of one number, all 64 bits of it: the functions that take a set
   refuse a number that does not fit their int and name it, instead of
   reading its low 32 bits (V4294967297 would read V1). */
IntegerSet* OneSet(void* scanner, std::int64_t v)
{
    return MakeSet(scanner, [v] { return new IntegerSet{v}; });
}

/* The numbers written after D, M, C, in T2Range, EWMA, Bins and Bin, as
   the ints the functions take; false after the report naming one that does
   not fit. */
bool DatasetNumber(void* scanner, std::int64_t v, int& out)
{
    return GenVarDetail::ToInt(
        scanner, v, ExceptionMessage("The dataset number {1} is out of range; dataset numbers must fit in 32 bits."),
        out);
}
bool ModelNumber(void* scanner, std::int64_t v, int& out)
{
    return GenVarDetail::ToInt(
        scanner, v, ExceptionMessage("The model number {1} is out of range; model numbers must fit in 32 bits."), out);
}
bool ComponentNumber(void* scanner, std::int64_t v, int& out)
{
    return GenVarDetail::ToInt(
        scanner, v, ExceptionMessage("The component {1} is out of range; components must fit in 32 bits."), out);
}
bool CountNumber(void* scanner, std::int64_t v, int& out)
{
    return GenVarDetail::ToInt(
        scanner, v, ExceptionMessage("The number {1} is out of range; numbers in formulas must fit in 32 bits."), out);
}

/* The operand records of the matrix-or-number functions; null (everything
   freed, the failure held) when memory runs out. */
GenVarAny* AnyM(void* scanner, GenVarMatrix* m)
{
    try {
        return NewGenAnyM(m);
    } catch (...) {
        DeleteGenVarMatrix(m);
        OutOfMemory(scanner);
        return nullptr;
    }
}
GenVarAny* AnyD(void* scanner, float f)
{
    try {
        return NewGenAnyD(f);
    } catch (...) {
        OutOfMemory(scanner);
        return nullptr;
    }
}

using BinaryAny = GenVarMatrix* (*)(void*, void*, void*);

GenVarMatrix* CallMM(BinaryAny f, GenVarMatrix* l, GenVarMatrix* r, void* scanner)
{
    GenVarAny* a = AnyM(scanner, l);
    GenVarAny* b = a ? AnyM(scanner, r) : (DeleteGenVarMatrix(r), nullptr);
    if (!b) {
        DeleteGenAny(a);
        return nullptr;
    }
    return f(a, b, scanner);
}
GenVarMatrix* CallMS(BinaryAny f, GenVarMatrix* l, float r, void* scanner)
{
    GenVarAny* a = AnyM(scanner, l);
    GenVarAny* b = a ? AnyD(scanner, r) : nullptr;
    if (!b) {
        DeleteGenAny(a);
        return nullptr;
    }
    return f(a, b, scanner);
}
GenVarMatrix* CallSM(BinaryAny f, float l, GenVarMatrix* r, void* scanner)
{
    GenVarAny* a = AnyD(scanner, l);
    GenVarAny* b = a ? AnyM(scanner, r) : (DeleteGenVarMatrix(r), nullptr);
    if (!b) {
        DeleteGenAny(a);
        return nullptr;
    }
    return f(a, b, scanner);
}

/* One operand of IF: a matrix (m non-null) or a number. */
GenVarAny* IfOperand(void* scanner, GenVarMatrix* m, float f)
{
    return m ? AnyM(scanner, m) : AnyD(scanner, f);
}
GenVarMatrix* CallIf(void* scanner, GenVarMatrix* ma, float fa, GenVarMatrix* mb, float fb, GenVarMatrix* mc,
                     float fc)
{
    GenVarAny* a = IfOperand(scanner, ma, fa);
    GenVarAny* b = a ? IfOperand(scanner, mb, fb) : (DeleteGenVarMatrix(mb), nullptr);
    GenVarAny* c = b ? IfOperand(scanner, mc, fc) : (DeleteGenVarMatrix(mc), nullptr);
    if (!c) {
        DeleteGenAny(a);
        DeleteGenAny(b);
        return nullptr;
    }
    return If(a, b, c, scanner);
}

float Truth(float v)
{
    return v != 0.0f ? 1.0f : 0.0f;
}

GenVarMatrix* Variables(void* scanner, IntegerSet* set, int dataset)
{
    return set ? GetVariableMatrix(set, dataset, scanner) : nullptr;
}

GenVarMatrix* ModelItems(void* scanner, int model, const char* kind, int component, IntegerSet* set)
{
    return set ? GetModelVector(model, kind, component, set, scanner) : nullptr;
}
} // namespace

#define MAT(dst, expr)                                                                                                 \
    do {                                                                                                               \
        (dst) = (expr);                                                                                                \
        if (!(dst))                                                                                                    \
            YYERROR;                                                                                                   \
    } while (0)
/* A function working in place on m: the rule's value is m. */
#define INPLACE(dst, m, call)                                                                                          \
    do {                                                                                                               \
        GenVarMatrix* m_ = (m);                                                                                        \
        if (!(call))                                                                                                   \
            YYERROR;                                                                                                   \
        (dst) = m_;                                                                                                    \
    } while (0)
#define RESET SelectAllPhases(scanner)
#define DIVZERO                                                                                                        \
    do {                                                                                                               \
        yyerror(scanner, "Division by zero.");                                                                         \
        YYERROR;                                                                                                       \
    } while (0)
}

%union {
    float f;
    std::int64_t i;
    GenVarMatrix* m;
    IntegerSet* s;
    const char* k;
}

%token END 0 "$end"
%token <f> FLOAT "floating point number"
%token <i> INTEGER "integer"
%token K_V "V"
%token K_VID "VID"
%token K_D "D"
%token K_M "M"
%token K_C "C"
%token K_MISVAL "MisVal"
%token K_VARSC "VarSc"
%token K_VARST "VarSt"
%token K_DMODX "DModX"
%token K_DMODY "DModY"
%token K_OLEVX "OLevX"
%token K_OLEVY "OLevY"
%token K_PMODX "PModX"
%token K_PMODY "PModY"
%token K_S2OX "S2OX"
%token K_S2OY "S2OY"
%token K_SSOX "SSOX"
%token K_SSOY "SSOY"
%token K_T "T"
%token K_T2RANGE "T2Range"
%token K_T2RANGEPS "T2RangePS"
%token K_U "U"
%token K_SERRL "SerrL"
%token K_SERRU "SerrU"
%token K_VARPRED "VarPred"
%token K_VARPREDSC "VarPredSC"
%token K_VARRES "VarRes"
%token K_VARRESSC "VarResSC"
%token K_VARRESST "VarResST"
%token K_DMODXPS "DModXPS"
%token K_DMODYPS "DModYPS"
%token K_PMODXPS "PModXPS"
%token K_PMODYPS "PModYPS"
%token K_SERRLPS "SErrLPS"
%token K_SERRUPS "SerrUPS"
%token K_VARPREDPS "VarPredPS"
%token K_VARPREDPSSC "VarPredPSSC"
%token K_TPS "TPS"
%token K_TSQUAREPS "TSquarePS"
%token K_VARRESPS "VarResPS"
%token K_VARRESPSSC "VarResPSSC"
%token K_VARRESPSST "VarResPSST"
%token K_YVAR "YVar"
%token K_TO "To"
%token K_UO "Uo"
%token K_TOPS "ToPS"
%token K_BINS "Bins"
%token K_BIN "Bin"
%token K_LAG "Lag"
%token K_INDEX "Index"
%token K_INDEXBYPHASE "IndexByPhase"
%token K_INDEXBYBATCH "IndexByBatch"
%token K_SHIFT "Shift"
%token K_NORM "Norm"
%token K_SMOOTH "Smooth"
%token K_ONES "Ones"
%token K_AVG "Avg"
%token K_MEDIAN "Median"
%token K_MIN "Min"
%token K_MAX "Max"
%token K_CAVG "CAvg"
%token K_SUM "Sum"
%token K_CUMSUM "CumSum"
%token K_DISTANCE "Distance"
%token K_DELTA "Delta"
%token K_DIFF1 "Diff1"
%token K_DIFF2 "Diff2"
%token K_LOG10 "Log10"
%token K_LN "Ln"
%token K_EXP "Exp"
%token K_ABS "Abs"
%token K_SQRT "Sqrt"
%token K_PHASE "Phase"
%token K_EWMA "EWMA"
%token K_IF "IF"
%token K_AND "AND"
%token K_OR "OR"
%token K_XOR "XOR"
%token K_NAN "NAN"
%token K_ROUND "ROUND"
%token K_RAND "RAND"
%token K_RANDN "RANDN"
%token K_T2 "T2"
%token K_YVARPRED "YVarPred"
%token K_YVARPREDPS "YVarPredPS"
%token K_STDDEV "StdDev"
%token K_EWMAF "EWMA filter"
%token K_EWMAPRED "EWMA predictive"
%token K_ISNA "ISNA"
%token COMMA ","
%token STAR "*"
%token SLASH "/"
%token MINUS "-"
%token PLUS "+"
%token LPAREN "("
%token RPAREN ")"
%token LBRACK "["
%token RBRACK "]"
%token COLON ":"
%token AMP "&"
%token LT "<"
%token LE "<="
%token GT ">"
%token GE ">="
%token EQ "=="
%token NE "!="
%token PERCENT "%"
%token UNRECOGNIZED "unrecognized token"

%type <m> mat
%type <f> scalar
%type <i> integer
%type <s> set list
%type <k> vk1 vk2 vk3 vkr

%destructor { DeleteGenVarMatrix($$); } <m>
%destructor { DeleteGenVarSet($$); } <s>

%left COMMA
%left AMP
%left K_OR K_XOR
%left K_AND
%left EQ NE
%left LT LE GT GE
%left PLUS MINUS
%left STAR SLASH PERCENT
%right K_EXP
%precedence NEG

%%

input
    : mat                      { GenVarContext(scanner)->mpResult = $1; }
    | lex_err
    ;

lex_err
    : UNRECOGNIZED             { YYERROR; }
    ;

mat
    : K_V INTEGER                                   { MAT($$, Variables(scanner, OneSet(scanner, $2), -1)); }
    | K_V set                                       { MAT($$, Variables(scanner, $2, -1)); }
    | K_D INTEGER COLON K_V INTEGER
        { int d; if (!DatasetNumber(scanner, $2, d)) YYERROR; MAT($$, Variables(scanner, OneSet(scanner, $5), d)); }
    | K_D INTEGER COLON K_V set
        { int d; if (!DatasetNumber(scanner, $2, d)) { DeleteGenVarSet($5); YYERROR; }
          MAT($$, Variables(scanner, $5, d)); }
    | K_VID INTEGER                                 { MAT($$, GetVariableIDMatrix($2, -1, scanner)); }
    | K_D INTEGER COLON K_VID INTEGER
        { int d; if (!DatasetNumber(scanner, $2, d)) YYERROR; MAT($$, GetVariableIDMatrix($5, d, scanner)); }
    | K_M INTEGER COLON vk1 INTEGER
        { int m; if (!ModelNumber(scanner, $2, m)) YYERROR; MAT($$, ModelItems(scanner, m, $4, -1, OneSet(scanner, $5))); }
    | K_M INTEGER COLON vk1 set
        { int m; if (!ModelNumber(scanner, $2, m)) { DeleteGenVarSet($5); YYERROR; }
          MAT($$, ModelItems(scanner, m, $4, -1, $5)); }
    | K_M INTEGER COLON K_C INTEGER COLON vk2 INTEGER
        { int m, c; if (!ModelNumber(scanner, $2, m) || !ComponentNumber(scanner, $5, c)) YYERROR;
          MAT($$, ModelItems(scanner, m, $7, c, OneSet(scanner, $8))); }
    | K_M INTEGER COLON K_C INTEGER COLON vk2 set
        { int m, c; if (!ModelNumber(scanner, $2, m) || !ComponentNumber(scanner, $5, c)) { DeleteGenVarSet($8); YYERROR; }
          MAT($$, ModelItems(scanner, m, $7, c, $8)); }
    | K_M INTEGER COLON vk3
        { int m; if (!ModelNumber(scanner, $2, m)) YYERROR; MAT($$, GetModelVector(m, $4, -1, nullptr, scanner)); }
    | K_M INTEGER COLON vkr
        { int m; if (!ModelNumber(scanner, $2, m)) YYERROR; MAT($$, GetModelRangeVector(m, $4, -1, -1, scanner)); }
    | K_M INTEGER COLON vkr LPAREN INTEGER COMMA INTEGER RPAREN
        { int m, a, b;
          if (!ModelNumber(scanner, $2, m) || !ComponentNumber(scanner, $6, a) || !ComponentNumber(scanner, $8, b)) YYERROR;
          MAT($$, GetModelRangeVector(m, $4, a, b, scanner)); }

    | mat PLUS scalar          { AddScalar($1, $3); $$ = $1; }
    | mat MINUS scalar         { AddScalar($1, -$3); $$ = $1; }
    | mat STAR scalar          { MultiplyScalar($1, 0, $3); $$ = $1; }
    | mat SLASH scalar         { if ($3 == 0.0f) { DeleteGenVarMatrix($1); DIVZERO; } MultiplyScalar($1, 1, 1.0f / $3); $$ = $1; }
    | mat PERCENT scalar       { if ($3 == 0.0f) { DeleteGenVarMatrix($1); DIVZERO; } MAT($$, CallMS(Modulo, $1, $3, scanner)); }
    | mat K_EXP scalar         { INPLACE($$, $1, ExponentiateScalar($1, $3)); }
    | scalar PLUS mat          { AddScalar($3, $1); $$ = $3; }
    | scalar MINUS mat         { MultiplyScalar($3, 0, -1.0f); AddScalar($3, $1); $$ = $3; }
    | scalar STAR mat          { MultiplyScalar($3, 0, $1); $$ = $3; }
    | scalar SLASH mat         { INPLACE($$, $3, ScalarDivide($3, $1)); }
    | scalar PERCENT mat       { MAT($$, CallSM(Modulo, $1, $3, scanner)); }
    | scalar K_EXP mat         { INPLACE($$, $3, ExpScalarMatrix($3, $1)); }
    | mat PLUS mat             { INPLACE($$, $1, AddMatrix($1, $3, scanner)); }
    | mat MINUS mat            { INPLACE($$, $1, SubtractMatrix($1, $3, scanner)); }
    | mat STAR mat             { INPLACE($$, $1, MultiplyMatrix($1, $3, scanner)); }
    | mat SLASH mat            { INPLACE($$, $1, DivideMatrix($1, $3, scanner)); }
    | mat PERCENT mat          { MAT($$, CallMM(Modulo, $1, $3, scanner)); }
    | mat K_EXP mat            { INPLACE($$, $1, ExponentiateMatrix($1, $3, scanner)); }
    | MINUS mat %prec NEG      { MultiplyScalar($2, 0, -1.0f); $$ = $2; }
    | LPAREN mat RPAREN        { AddBraces($2); $$ = $2; }
    | mat AMP mat              { MAT($$, ConcatMatrix($1, $3, scanner)); }

    | scalar K_OR mat          { MAT($$, CallSM(Or, $1, $3, scanner)); }
    | mat K_OR scalar          { MAT($$, CallMS(Or, $1, $3, scanner)); }
    | mat K_OR mat             { MAT($$, CallMM(Or, $1, $3, scanner)); }
    | scalar K_AND mat         { MAT($$, CallSM(And, $1, $3, scanner)); }
    | mat K_AND scalar         { MAT($$, CallMS(And, $1, $3, scanner)); }
    | mat K_AND mat            { MAT($$, CallMM(And, $1, $3, scanner)); }
    | scalar K_XOR mat         { MAT($$, CallSM(Xor, $1, $3, scanner)); }
    | mat K_XOR scalar         { MAT($$, CallMS(Xor, $1, $3, scanner)); }
    | mat K_XOR mat            { MAT($$, CallMM(Xor, $1, $3, scanner)); }
    | scalar LT mat            { MAT($$, CallSM(Less, $1, $3, scanner)); }
    | mat LT scalar            { MAT($$, CallMS(Less, $1, $3, scanner)); }
    | mat LT mat               { MAT($$, CallMM(Less, $1, $3, scanner)); }
    | scalar LE mat            { MAT($$, CallSM(LessEqual, $1, $3, scanner)); }
    | mat LE scalar            { MAT($$, CallMS(LessEqual, $1, $3, scanner)); }
    | mat LE mat               { MAT($$, CallMM(LessEqual, $1, $3, scanner)); }
    | scalar GT mat            { MAT($$, CallSM(Greater, $1, $3, scanner)); }
    | mat GT scalar            { MAT($$, CallMS(Greater, $1, $3, scanner)); }
    | mat GT mat               { MAT($$, CallMM(Greater, $1, $3, scanner)); }
    | scalar GE mat            { MAT($$, CallSM(GreaterEqual, $1, $3, scanner)); }
    | mat GE scalar            { MAT($$, CallMS(GreaterEqual, $1, $3, scanner)); }
    | mat GE mat               { MAT($$, CallMM(GreaterEqual, $1, $3, scanner)); }
    | scalar EQ mat            { MAT($$, CallSM(Equal, $1, $3, scanner)); }
    | mat EQ scalar            { MAT($$, CallMS(Equal, $1, $3, scanner)); }
    | mat EQ mat               { MAT($$, CallMM(Equal, $1, $3, scanner)); }
    | scalar NE mat            { MAT($$, CallSM(NotEqual, $1, $3, scanner)); }
    | mat NE scalar            { MAT($$, CallMS(NotEqual, $1, $3, scanner)); }
    | mat NE mat               { MAT($$, CallMM(NotEqual, $1, $3, scanner)); }

    | K_IF LPAREN mat COMMA mat COMMA mat RPAREN          { MAT($$, CallIf(scanner, $3, 0, $5, 0, $7, 0)); }
    | K_IF LPAREN mat COMMA mat COMMA scalar RPAREN       { MAT($$, CallIf(scanner, $3, 0, $5, 0, nullptr, $7)); }
    | K_IF LPAREN mat COMMA scalar COMMA mat RPAREN       { MAT($$, CallIf(scanner, $3, 0, nullptr, $5, $7, 0)); }
    | K_IF LPAREN mat COMMA scalar COMMA scalar RPAREN    { MAT($$, CallIf(scanner, $3, 0, nullptr, $5, nullptr, $7)); }
    | K_IF LPAREN scalar COMMA mat COMMA mat RPAREN       { MAT($$, CallIf(scanner, nullptr, $3, $5, 0, $7, 0)); }
    | K_IF LPAREN scalar COMMA mat COMMA scalar RPAREN    { MAT($$, CallIf(scanner, nullptr, $3, $5, 0, nullptr, $7)); }
    | K_IF LPAREN scalar COMMA scalar COMMA mat RPAREN    { MAT($$, CallIf(scanner, nullptr, $3, nullptr, $5, $7, 0)); }

    | K_ONES LPAREN RPAREN                     { MAT($$, OneMatrix(scanner, 1.0f)); }
    | K_ONES LPAREN scalar RPAREN              { MAT($$, OneMatrix(scanner, $3)); }
    | K_INDEX LPAREN RPAREN                    { MAT($$, IndexMatrix(scanner, 1.0f)); }
    | K_INDEX LPAREN scalar RPAREN             { MAT($$, IndexMatrix(scanner, $3)); }
    | K_INDEXBYPHASE LPAREN RPAREN             { MAT($$, IndexByPhaseMatrix(scanner, 1.0f)); }
    | K_INDEXBYPHASE LPAREN scalar RPAREN      { MAT($$, IndexByPhaseMatrix(scanner, $3)); }
    | K_INDEXBYBATCH LPAREN RPAREN             { MAT($$, IndexByBatchMatrix(scanner, 1.0f)); }
    | K_INDEXBYBATCH LPAREN scalar RPAREN      { MAT($$, IndexByBatchMatrix(scanner, $3)); }
    | K_AVG LPAREN mat RPAREN                  { $$ = GetAvg($3, scanner); RESET; if (!$$) YYERROR; }
    | K_MEDIAN LPAREN mat RPAREN               { $$ = GetMedian($3, scanner); RESET; if (!$$) YYERROR; }
    | K_MIN LPAREN mat RPAREN                  { $$ = GetMin($3, scanner); RESET; if (!$$) YYERROR; }
    | K_MAX LPAREN mat RPAREN                  { $$ = GetMax($3, scanner); RESET; if (!$$) YYERROR; }
    | K_STDDEV LPAREN mat RPAREN               { $$ = GetStdDev($3, scanner); RESET; if (!$$) YYERROR; }
    | K_SUM LPAREN mat RPAREN                  { $$ = GetSum($3, scanner); RESET; if (!$$) YYERROR; }
    | K_CUMSUM LPAREN mat RPAREN               { const int ok = CumSum($3, scanner); RESET; if (!ok) YYERROR; $$ = $3; }
    | K_DISTANCE LPAREN mat COMMA mat RPAREN   { const int ok = Distance($3, $5, scanner); RESET; if (!ok) YYERROR; $$ = $3; }
    | K_DISTANCE LPAREN mat RPAREN             { const int ok = Distance($3, nullptr, scanner); RESET; if (!ok) YYERROR; $$ = $3; }
    | K_LAG LPAREN mat COMMA integer RPAREN
        { IntegerSet* s = OneSet(scanner, $5); if (!s) { DeleteGenVarMatrix($3); YYERROR; }
          const int ok = LagMatrix($3, s, scanner); RESET; if (!ok) YYERROR; $$ = $3; }
    | K_LAG LPAREN mat COMMA set RPAREN        { const int ok = LagMatrix($3, $5, scanner); RESET; if (!ok) YYERROR; $$ = $3; }
    | K_DELTA LPAREN mat COMMA integer RPAREN
        { IntegerSet* s = OneSet(scanner, $5); if (!s) { DeleteGenVarMatrix($3); YYERROR; }
          const int ok = Delta($3, s, 0, scanner); RESET; if (!ok) YYERROR; $$ = $3; }
    | K_DELTA LPAREN mat COMMA set RPAREN      { const int ok = Delta($3, $5, 0, scanner); RESET; if (!ok) YYERROR; $$ = $3; }
    | K_DIFF1 LPAREN mat RPAREN
        { IntegerSet* s = OneSet(scanner, 1); if (!s) { DeleteGenVarMatrix($3); YYERROR; }
          const int ok = Delta($3, s, 1, scanner); RESET; if (!ok) YYERROR; $$ = $3; }
    | K_DIFF2 LPAREN mat RPAREN                { const int ok = Diff2($3, scanner); RESET; if (!ok) YYERROR; $$ = $3; }
    | K_LOG10 LPAREN mat RPAREN                { INPLACE($$, $3, Log10($3, scanner)); }
    | K_LN LPAREN mat RPAREN                   { const int ok = Ln($3, scanner); RESET; if (!ok) YYERROR; $$ = $3; }
    | K_EXP LPAREN mat RPAREN                  { const int ok = Exp($3, scanner); RESET; if (!ok) YYERROR; $$ = $3; }
    | K_EWMA LPAREN mat RPAREN                 { const int ok = GetEWMA($3, 1, scanner, 1, 0.2f); RESET; if (!ok) YYERROR; $$ = $3; }
    | K_EWMA LPAREN mat COMMA scalar RPAREN    { const int ok = GetEWMA($3, 1, scanner, 1, $5); RESET; if (!ok) YYERROR; $$ = $3; }
    | K_EWMA LPAREN mat COMMA scalar COMMA INTEGER RPAREN
        { int n; if (!CountNumber(scanner, $7, n)) { DeleteGenVarMatrix($3); YYERROR; }
          const int ok = GetEWMA($3, n, scanner, 1, $5); RESET; if (!ok) YYERROR; $$ = $3; }
    | K_EWMAF LPAREN mat RPAREN                { const int ok = GetEWMA($3, 1, scanner, 0, 0.2f); RESET; if (!ok) YYERROR; $$ = $3; }
    | K_EWMAF LPAREN mat COMMA scalar RPAREN   { const int ok = GetEWMA($3, 1, scanner, 0, $5); RESET; if (!ok) YYERROR; $$ = $3; }
    | K_EWMAF LPAREN mat COMMA scalar COMMA INTEGER RPAREN
        { int n; if (!CountNumber(scanner, $7, n)) { DeleteGenVarMatrix($3); YYERROR; }
          const int ok = GetEWMA($3, n, scanner, 0, $5); RESET; if (!ok) YYERROR; $$ = $3; }
    | K_ABS LPAREN mat RPAREN                  { const int ok = Abs($3, scanner); RESET; if (!ok) YYERROR; $$ = $3; }
    | K_SQRT LPAREN mat RPAREN                 { const int ok = Sqrt($3, scanner); RESET; if (!ok) YYERROR; $$ = $3; }
    | K_SHIFT LPAREN mat RPAREN                { const int ok = Shift($3, scanner); RESET; if (!ok) YYERROR; $$ = $3; }
    | K_NORM LPAREN mat RPAREN                 { const int ok = Normalize($3, scanner); RESET; if (!ok) YYERROR; $$ = $3; }
    | K_RAND LPAREN RPAREN                     { $$ = Rando(scanner); RESET; if (!$$) YYERROR; }
    | K_RANDN LPAREN RPAREN                    { $$ = RandoN(scanner); RESET; if (!$$) YYERROR; }
    | K_ROUND LPAREN mat RPAREN                { $$ = Round($3, scanner); DeleteGenVarMatrix($3); RESET; if (!$$) YYERROR; }
    | K_ISNA LPAREN mat RPAREN                 { $$ = IsNA($3, scanner); DeleteGenVarMatrix($3); RESET; if (!$$) YYERROR; }
    | K_NAN                                    { $$ = GetNan(scanner); RESET; if (!$$) YYERROR; }
    | K_BINS LPAREN mat COMMA INTEGER RPAREN
        { int n; if (!CountNumber(scanner, $5, n)) { DeleteGenVarMatrix($3); YYERROR; }
          $$ = Bins($3, n, scanner); RESET; if (!$$) YYERROR; }
    | K_BIN LPAREN mat COMMA INTEGER COMMA INTEGER RPAREN
        { int k, n; if (!CountNumber(scanner, $5, k) || !CountNumber(scanner, $7, n)) { DeleteGenVarMatrix($3); YYERROR; }
          $$ = OneBin($3, k, n, scanner); RESET; if (!$$) YYERROR; }
    | K_PHASE LPAREN mat COMMA integer RPAREN
        { IntegerSet* s = OneSet(scanner, $5); if (!s) { DeleteGenVarMatrix($3); YYERROR; }
          MAT($$, SelectPhase($3, s, scanner)); }
    | K_PHASE LPAREN mat COMMA set RPAREN      { MAT($$, SelectPhase($3, $5, scanner)); }
    | K_PHASE LPAREN mat COMMA integer COMMA scalar RPAREN
        { IntegerSet* s = OneSet(scanner, $5); if (!s) { DeleteGenVarMatrix($3); YYERROR; }
          MAT($$, SelectPhase2($3, s, scanner, $7)); }
    | K_PHASE LPAREN mat COMMA set COMMA scalar RPAREN   { MAT($$, SelectPhase2($3, $5, scanner, $7)); }
    | K_PHASE LPAREN mat COMMA integer COMMA K_MISVAL RPAREN
        { IntegerSet* s = OneSet(scanner, $5); if (!s) { DeleteGenVarMatrix($3); YYERROR; }
          MAT($$, SelectPhase2($3, s, scanner, NCMissing::kMis)); }
    | K_PHASE LPAREN mat COMMA set COMMA K_MISVAL RPAREN { MAT($$, SelectPhase2($3, $5, scanner, NCMissing::kMis)); }
    ;

vk1
    : K_VARSC { $$ = "VarSc"; } | K_VARST { $$ = "VarSt"; } | K_SERRLPS { $$ = "SErrLPS"; }
    | K_SERRUPS { $$ = "SErrUPS"; } | K_VARPREDPS { $$ = "VarPredPS"; } | K_VARPREDPSSC { $$ = "VarPredPSSc"; }
    | K_DMODX { $$ = "DModX"; } | K_DMODY { $$ = "DModY"; } | K_OLEVX { $$ = "OLevX"; } | K_OLEVY { $$ = "OLevY"; }
    | K_PMODX { $$ = "PModX"; } | K_PMODY { $$ = "PModY"; } | K_S2OX { $$ = "S2OX"; } | K_S2OY { $$ = "S2OY"; }
    | K_SSOX { $$ = "SSOX"; } | K_SSOY { $$ = "SSOY"; } | K_T { $$ = "T"; } | K_T2 { $$ = "TSquare"; }
    | K_U { $$ = "U"; } | K_TPS { $$ = "TPS"; } | K_TSQUAREPS { $$ = "TSquarePS"; } | K_YVAR { $$ = "YVar"; }
    | K_YVARPRED { $$ = "YPred"; } | K_YVARPREDPS { $$ = "YPredPS"; } | K_TO { $$ = "To"; } | K_UO { $$ = "Uo"; }
    | K_TOPS { $$ = "ToPS"; }
    ;

vk2
    : K_SERRL { $$ = "SerrL"; } | K_SERRU { $$ = "SerrU"; } | K_VARPRED { $$ = "VarPred"; }
    | K_VARPREDSC { $$ = "VarPredSc"; } | K_VARRES { $$ = "VarRes"; } | K_VARRESSC { $$ = "VarResSc"; }
    | K_VARRESST { $$ = "VarResSt"; } | K_VARRESPS { $$ = "VarResPS"; } | K_VARRESPSSC { $$ = "VarResPSSc"; }
    | K_VARRESPSST { $$ = "VarResPSSt"; }
    ;

vk3
    : K_DMODXPS { $$ = "DModXPS"; } | K_DMODYPS { $$ = "DModYPS"; } | K_PMODXPS { $$ = "PModXPS"; }
    | K_PMODYPS { $$ = "PModYPS"; }
    ;

vkr
    : K_T2RANGE { $$ = "T2Range"; } | K_T2RANGEPS { $$ = "T2RangePS"; }
    ;

scalar
    : FLOAT                    { $$ = $1; }
    | INTEGER                  { $$ = static_cast<float>($1); }
    | scalar PLUS scalar       { $$ = $1 + $3; }
    | scalar MINUS scalar      { $$ = $1 - $3; }
    | scalar STAR scalar       { $$ = $1 * $3; }
    | scalar SLASH scalar      { if ($3 == 0.0f) DIVZERO; $$ = $1 / $3; }
    | scalar PERCENT scalar    { if ($3 == 0.0f) DIVZERO; $$ = FMod($1, $3); }
    | scalar K_EXP scalar      { Exponentiate(&$$, $1, $3); }
    | MINUS scalar %prec NEG   { $$ = -$2; }
    | LPAREN scalar RPAREN     { $$ = $2; }
    | K_CAVG LPAREN mat RPAREN { $$ = GetColumnAvg($3, scanner); RESET; }
    | scalar K_OR scalar       { $$ = ($1 != 0.0f || $3 != 0.0f) ? 1.0f : 0.0f; }
    | scalar K_AND scalar      { $$ = ($1 != 0.0f && $3 != 0.0f) ? 1.0f : 0.0f; }
    | scalar K_XOR scalar      { $$ = Truth($1) != Truth($3) ? 1.0f : 0.0f; }
    | scalar LT scalar         { $$ = $1 < $3 ? 1.0f : 0.0f; }
    | scalar GT scalar         { $$ = $1 > $3 ? 1.0f : 0.0f; }
    | scalar LE scalar         { $$ = $1 <= $3 ? 1.0f : 0.0f; }
    | scalar GE scalar         { $$ = $1 >= $3 ? 1.0f : 0.0f; }
    | scalar EQ scalar         { $$ = $1 == $3 ? 1.0f : 0.0f; }
    | scalar NE scalar         { $$ = $1 == $3 ? 0.0f : 1.0f; }
    | K_IF LPAREN scalar COMMA scalar COMMA scalar RPAREN { $$ = $3 != 0.0f ? $5 : $7; }
    | K_ROUND LPAREN scalar RPAREN { $$ = std::round($3); }
    ;

set
    : LBRACK list RBRACK       { $$ = $2; }
    ;

/* Every number of a set with all its 64 bits (see OneSet). */
list
    : integer                  { $$ = OneSet(scanner, $1); if (!$$) YYERROR; }
    | integer COLON integer    { $$ = CreateSetRange64($1, $3, scanner); if (!$$) YYERROR; }
    | list COMMA list          { SetUnion($1, $3); $$ = $1; }
    ;

integer
    : INTEGER                  { $$ = $1; }
    | integer PLUS integer     { $$ = IntAdd($1, $3); }
    | integer MINUS integer    { $$ = IntSub($1, $3); }
    | integer STAR integer     { $$ = IntMul($1, $3); }
    | integer SLASH integer    { if ($3 == 0) DIVZERO; $$ = IntDiv($1, $3); }
    | integer PERCENT integer  { if ($3 == 0) DIVZERO; $$ = IntRem($1, $3); }
    | MINUS integer %prec NEG  { $$ = IntSub(0, $2); }
    | LPAREN integer RPAREN    { $$ = $2; }
    ;

%%
