// kaltra-demo: the example host program of the library's C interface.
//
//   fit      reads a CSV file into a new project (or a new dataset of an
//            existing one), fits a PCA, PLS or OPLS model with
//            cross-validation, predicts the rows of a second file and saves
//            the project;
//   predict  reopens a saved project and predicts new rows with one of its
//            models.
//
// The result is one JSON object on standard output; any failure is one line
// on standard error, exit status 2 and nothing on standard output.
#include <algorithm>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CsvTable.h"
#include "DemoError.h"
#include "Json.h"
#include "Model.h"
#include "Options.h"
#include "PhaseTimes.h"

using namespace demo;

namespace
{
Json Rows(const Matrix& m)
{
    Json rows = Json::Array();
    for (const auto& row : m) {
        Json r = Json::Array();
        for (const double v : row)
            r.Push(v);
        rows.Push(std::move(r));
    }
    return rows;
}

Json List(const std::vector<double>& values)
{
    Json list = Json::Array();
    for (const double v : values)
        list.Push(v);
    return list;
}

Json Strings(const std::vector<std::string>& names)
{
    Json list = Json::Array();
    for (const auto& n : names)
        list.Push(n);
    return list;
}

// What a model is: its kind, number, variables, components and limits.
void Describe(Json& out, const ModelSummary& m)
{
    out.Set("method", MethodName(m.method));
    out.Set("model", m.number);
    out.Set("x_names", Strings(m.xNames));
    if (m.method != Method::PCA)
        out.Set("y_names", Strings(m.yNames));
    out.Set("components", m.predictive + m.orthogonal);
    if (m.method == Method::OPLS)
        out.Set("orthogonal_components", m.orthogonal);
    out.Set("DModX_crit", m.dmodxCrit);
    out.Set("T2_crit", m.t2Crit);
}

// Results of new rows: scores, distances, T2 and, with Y, the predicted
// responses and the limits of their confidence interval.
Json Observations(const ModelSummary& m, const RowResults& r)
{
    Json out = Json::Object();
    out.Set("observations", Strings(r.observations));
    out.Set("T", Rows(r.T));
    if (m.method == Method::OPLS)
        out.Set("To", Rows(r.To));
    out.Set("DModX", List(r.dmodx));
    out.Set("T2", List(r.t2));
    if (m.method != Method::PCA) {
        out.Set("Y", Rows(r.Y));
        out.Set("Y_lower", Rows(r.Ylower));
        out.Set("Y_upper", Rows(r.Yupper));
    }
    return out;
}

// The fit of each component, one object per component.
Json PerComponent(const ModelSummary& m, const std::vector<ComponentStatistics>& fits)
{
    Json list = Json::Array();
    for (const auto& c : fits) {
        Json s = Json::Object();
        s.Set("R2X", c.r2x);
        s.Set("R2X(cum)", c.r2xCum);
        s.Set("Q2", c.q2);
        s.Set("Q2(cum)", c.q2Cum);
        if (m.method != Method::PCA) {
            s.Set("R2Y", c.r2y);
            s.Set("R2Y(cum)", c.r2yCum);
        }
        s.Set("iterations", c.iterations);
        list.Push(std::move(s));
    }
    return list;
}

Json FitReport(const Options& o, const FitResult& fit)
{
    Json out = Json::Object();
    Describe(out, fit.model);
    out.Set("per_component", PerComponent(fit.model, fit.perComponent));
    out.Set("observations", Strings(fit.training.observations));
    out.Set("T", Rows(fit.training.T));
    const Parameters& p = fit.parameters;
    out.Set("P", Rows(p.P));
    if (fit.model.method != Method::PCA) {
        out.Set("W", Rows(p.W));
        out.Set("Wstar", Rows(p.Wstar));
        out.Set("C", Rows(p.C));
        out.Set("B", Rows(p.B));
    }
    if (fit.model.method == Method::OPLS) {
        out.Set("To", Rows(fit.training.To));
        out.Set("Po", Rows(p.Po));
    }
    out.Set("DModX", List(fit.training.dmodx));
    out.Set("T2", List(fit.training.t2));
    if (!o.predictFile.empty())
        out.Set("prediction", Observations(fit.model, fit.prediction));
    if (!o.saveProject.empty())
        out.Set("project", o.saveProject);
    return out;
}

Json PredictReport(const PredictResult& p)
{
    Json out = Json::Object();
    Describe(out, p.model);
    out.Set("prediction", Observations(p.model, p.prediction));
    return out;
}

// The CSV files are read on the threads the library is given (all the
// machine's, as the library's default, when --threads is not given).
int ReadingThreads(const Options& o)
{
    return o.threads > 0 ? o.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int Run(const std::vector<std::string>& args)
{
    PhaseTimes::Mark(nullptr);
    const Options o = ParseOptions(args);
    CsvTable table = ReadCsvFile(o.csvFile, ReadingThreads(o));
    PhaseTimes::Mark("csv");
    Json report;
    if (o.command == Command::Predict)
        report = PredictReport(PredictWithStoredModel(o, table));
    else if (o.predictFile.empty())
        report = FitReport(o, FitModel(o, std::move(table), nullptr));
    else {
        const CsvTable newRows = ReadCsvFile(o.predictFile, ReadingThreads(o));
        PhaseTimes::Mark("csv-new");
        report = FitReport(o, FitModel(o, std::move(table), &newRows));
    }
    // Written only once everything has succeeded.
    std::ostringstream text;
    report.Write(text);
    std::cout << text.str() << '\n';
    PhaseTimes::Mark("output");
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "kaltra-demo: " << e.what() << '\n';
        return 2;
    }
}
