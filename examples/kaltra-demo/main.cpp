// kaltra-demo: the example host program. It reads a CSV file, scales it,
// fits a PCA, PLS or OPLS model component by component with the library's
// projection cores, cross-validates it and predicts the rows of a second
// file. The result is one JSON object on standard output; any failure is one
// line on standard error and exit status 2.
#include <cmath>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "Blocks.h"
#include "CsvTable.h"
#include "DemoError.h"
#include "Model.h"
#include "Options.h"
#include "nc/mat/ThreadingControl.h"
#include "utl/json_value.h"
#include "utl/json_writer.h"

using namespace demo;

namespace
{
json_value Number(double v)
{
    return std::isfinite(v) ? json_value(v) : json_value();
}

json_value Rows(const Matrix& m)
{
    json_value rows;
    rows.put_array();
    for (const auto& row : m)
    {
        json_value r;
        r.put_array();
        for (double v : row)
            r.put_array().push_back(Number(v));
        rows.put_array().push_back(std::move(r));
    }
    return rows;
}

json_value Strings(const std::vector<std::string>& names)
{
    json_value a;
    a.put_array();
    for (const auto& n : names)
        a.put_array().push_back(json_value(n));
    return a;
}

const char* MethodName(Method m)
{
    switch (m)
    {
    case Method::PCA: return "pca";
    case Method::PLS: return "pls";
    case Method::OPLS: return "opls";
    }
    return "";
}

json_value Report(const Options& o, const Blocks& b, const FitResult& fit, const std::vector<std::string>& newNames)
{
    const bool withY = o.method != Method::PCA;
    json_value out;
    out.put_child("method") = MethodName(o.method);
    out.put_child("observations") = Strings(b.observationNames);
    out.put_child("x_names") = Strings(b.xNames);
    if (withY)
        out.put_child("y_names") = Strings(b.yNames);
    out.put_child("components") = static_cast<std::int64_t>(fit.components.size());

    json_value& stats = out.put_child("per_component");
    stats.put_array();
    for (const auto& c : fit.components)
    {
        json_value s;
        s.put_child("R2X") = Number(c.r2x);
        s.put_child("R2X(cum)") = Number(c.r2xCum);
        s.put_child("Q2") = Number(c.q2);
        s.put_child("Q2(cum)") = Number(c.q2Cum);
        if (withY)
        {
            s.put_child("R2Y") = Number(c.r2y);
            s.put_child("R2Y(cum)") = Number(c.r2yCum);
        }
        s.put_child("iterations") = c.iterations >= 0 ? json_value(static_cast<std::int64_t>(c.iterations)) : json_value();
        if (!c.significance.empty())
            s.put_child("significance") = c.significance;
        stats.put_array().push_back(std::move(s));
    }
    out.put_child("T") = Rows(fit.T);
    out.put_child("P") = Rows(fit.P);
    if (withY)
    {
        out.put_child("W") = Rows(fit.W);
        out.put_child("Wstar") = Rows(fit.Wstar);
        out.put_child("C") = Rows(fit.C);
        out.put_child("B") = Rows(fit.B);
    }
    if (o.method == Method::OPLS)
    {
        out.put_child("To") = Rows(fit.To);
        out.put_child("Po") = Rows(fit.Po);
    }
    if (!o.predictFile.empty())
    {
        json_value& p = out.put_child("prediction");
        p.put_child("observations") = Strings(newNames);
        p.put_child("T") = Rows(fit.predictedT);
        if (withY)
            p.put_child("Y") = Rows(fit.predictedY);
    }
    return out;
}

// Writes the report for people: one member per line, and a list of plain
// values (a matrix row, a list of names) on one line.
void Print(std::ostream& os, const json_value& v, const std::string& indent)
{
    const std::string inner = indent + "  ";
    if (v.is_object() && !v.get_object().empty())
    {
        os << "{\n";
        bool first = true;
        for (const auto& [key, child] : v.get_object())
        {
            os << (first ? "" : ",\n") << inner;
            json_write_quoted_string(os, key);
            os << ": ";
            Print(os, child, inner);
            first = false;
        }
        os << "\n" << indent << "}";
        return;
    }
    bool plain = true;
    for (const auto& e : v.get_array())
        plain = plain && !e.is_array() && !e.is_object();
    if (!v.is_array() || plain)
    {
        os << v.to_string();
        return;
    }
    os << "[\n";
    for (std::size_t i = 0; i < v.get_array().size(); ++i)
    {
        os << (i ? ",\n" : "") << inner;
        Print(os, v.get_array()[i], inner);
    }
    os << "\n" << indent << "]";
}

int Run(const std::vector<std::string>& args)
{
    const Options o = ParseOptions(args);
    if (o.threads > 0)
    {
        using NCMultiThreading::ThreadingControl;
        ThreadingControl::SetNumberOfProcessors(o.threads);
        ThreadingControl::SetThreadingIsOn(o.threads > 1);
    }

    const CsvTable table = ReadCsvFile(o.csvFile);
    if (table.ObservationCount() < 2)
        throw DemoError(o.csvFile + " has fewer than 2 observations");
    const Blocks b = SplitBlocks(table, o.responses);

    const ColumnScaling xScaling = ColumnScaling::Fit(b.X, b.xNames, o.scaling);
    const ColumnScaling yScaling = ColumnScaling::Fit(b.Y, b.yNames, o.scaling);

    Matrix Xnew;
    std::vector<std::string> newNames;
    if (!o.predictFile.empty())
    {
        const CsvTable other = ReadCsvFile(o.predictFile);
        Xnew = xScaling.Apply(SelectColumns(other, b.xNames, o.predictFile));
        newNames = other.observationNames;
    }
    const FitResult fit = FitModel(o, xScaling.Apply(b.X), yScaling.Apply(b.Y),
                                   Xnew.empty() ? nullptr : &Xnew, yScaling);
    Print(std::cout, Report(o, b, fit, newNames), "");
    std::cout << '\n';
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    try
    {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    }
    catch (const std::exception& e)
    {
        std::cerr << "kaltra-demo: " << e.what() << '\n';
        return 2;
    }
}
