#include "CsvTable.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "DemoError.h"

namespace demo
{
namespace
{
const double kMissing = std::numeric_limits<double>::quiet_NaN();

std::string_view TrimView(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

std::string Trim(const std::string& s)
{
    return std::string(TrimView(s));
}

bool IsMissingText(std::string_view cell)
{
    return cell.empty() || cell == "-99";
}

// The number in a cell, or nothing when the cell is not a finite number.
std::optional<double> ParseNumber(std::string_view cell)
{
    double v = 0;
    const char* begin = cell.data();
    const char* end = begin + cell.size();
    if (begin != end && *begin == '+')
        ++begin;
    const auto result = std::from_chars(begin, end, v);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Runs f(piece, from, to) over pieces of [0, count), the first on this
// thread and each other on a thread of its own; a piece stops at its first
// exception, and the exception of the earliest piece that has one is thrown.
template <class F>
void InPieces(std::size_t count, std::size_t pieces, const F& f)
{
    std::vector<std::exception_ptr> failures(pieces);
    const auto run = [&](std::size_t p) {
        try {
            f(p, count * p / pieces, count * (p + 1) / pieces);
        } catch (...) {
            failures[p] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> team;
        for (std::size_t p = 1; p < pieces; ++p)
            team.emplace_back(run, p);
        run(0);
    }
    for (const auto& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

std::string Where(const std::string& fileName, int line)
{
    return fileName + " line " + std::to_string(line);
}
} // namespace

int CsvTable::FindVariable(const std::string& name) const
{
    for (int k = 0; k < VariableCount(); ++k)
        if (variableNames[k] == name)
            return k;
    return -1;
}

std::vector<std::string> SplitCsvLine(const std::string& line)
{
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"')
                cell += c;
            else if (i + 1 < line.size() && line[i + 1] == '"')
                cell += line[++i];
            else
                quoted = false;
        } else if (c == '"')
            quoted = true;
        else if (c == ',') {
            cells.push_back(Trim(cell));
            cell.clear();
        } else
            cell += c;
    }
    if (quoted)
        throw DemoError("unterminated quote");
    cells.push_back(Trim(cell));
    return cells;
}

namespace
{
// The cells of a line without quotes, trimmed, as views of the line.
template <class F>
void ForEachPlainCell(std::string_view line, F&& f)
{
    std::size_t begin = 0;
    for (;;) {
        const std::size_t comma = line.find(',', begin);
        const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
        f(TrimView(line.substr(begin, end - begin)));
        if (comma == std::string_view::npos)
            return;
        begin = comma + 1;
    }
}

// One non-blank line of the file: where it lies, its number, and whether it
// holds a quote (such a line is split by SplitCsvLine; every other line is
// read cell by cell where it lies, without a string per cell).
struct Line
{
    std::size_t begin = 0;
    std::size_t size = 0;
    int number = 0;
    bool quoted = false;
};
} // namespace

CsvTable ReadCsv(std::istream& in, const std::string& fileName, int threads)
{
    // The whole text at once; then the lines in two passes. The first checks
    // the quotes and the cell counts of every line and finds whether the
    // first column holds names, which is known only after all of it has been
    // seen; the second converts the numbers.
    // A stream that can say its size is read in one piece, into storage
    // that is not filled first; any other (or what follows that size) in
    // growing pieces.
    std::unique_ptr<char[]> piece;
    std::size_t pieceSize = 0;
    std::string text;
    bool whole = false;
    if (const auto start = in.tellg(); start >= 0 && in.seekg(0, std::ios::end)) {
        const auto end = in.tellg();
        in.seekg(start);
        if (end >= start && in) {
            const auto size = static_cast<std::size_t>(end - start);
            piece = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(size, 1));
            in.read(piece.get(), static_cast<std::streamsize>(size));
            pieceSize = static_cast<std::size_t>(in.gcount());
            whole = in && in.peek() == std::char_traits<char>::eof();
        }
    }
    in.clear();
    if (!whole) {
        if (pieceSize > 0)
            text.assign(piece.get(), pieceSize);
        piece.reset();
    }
    for (std::size_t got = text.size(); !whole; got = text.size()) {
        text.resize(got + std::max<std::size_t>(got, 1 << 16));
        in.read(text.data() + got, static_cast<std::streamsize>(text.size() - got));
        text.resize(got + static_cast<std::size_t>(in.gcount()));
        if (!in)
            break;
    }
    const std::string_view all = whole ? std::string_view(piece.get(), pieceSize) : std::string_view(text);
    std::vector<Line> lines;
    for (std::size_t pos = 0, number = 1; pos < all.size(); ++number) {
        std::size_t end = all.find('\n', pos);
        if (end == std::string_view::npos)
            end = all.size();
        Line l{pos, end - pos, static_cast<int>(number), false};
        pos = end + 1;
        if (number == 1 && all.substr(l.begin, l.size).starts_with("\xEF\xBB\xBF")) {
            l.begin += 3;
            l.size -= 3;
        }
        const std::string_view line = all.substr(l.begin, l.size);
        if (TrimView(line).empty())
            continue;
        l.quoted = line.find('"') != std::string_view::npos;
        lines.push_back(l);
    }
    if (lines.empty())
        throw DemoError(fileName + " is empty");
    const auto lineText = [&](const Line& l) { return all.substr(l.begin, l.size); };
    const auto split = [&](const Line& l) {
        try {
            return SplitCsvLine(std::string(lineText(l)));
        } catch (const DemoError& e) {
            throw DemoError(Where(fileName, l.number) + ": " + e.what());
        }
    };

    // Threads share the lines in pieces of at least 500 KB (for the first
    // pass) or 100,000 cells (for the second).
    const std::size_t most = static_cast<std::size_t>(std::max(threads, 1));
    const std::size_t firstPieces = std::max<std::size_t>(1, std::min({most, lines.size(), all.size() / 500000}));
    std::vector<std::size_t> widths(lines.size());
    std::vector<char> namesIn(firstPieces, 0);
    InPieces(lines.size(), firstPieces, [&](std::size_t piece, std::size_t from, std::size_t to) {
        bool names = false;
        for (std::size_t r = from; r < to; ++r) {
            const Line& l = lines[r];
            std::string_view first;
            std::string firstQuoted;
            if (l.quoted) {
                const std::vector<std::string> cells = split(l);
                widths[r] = cells.size();
                firstQuoted = cells[0];
                first = firstQuoted;
            } else {
                const std::string_view line = lineText(l);
                widths[r] = 1 + static_cast<std::size_t>(std::count(line.begin(), line.end(), ','));
                first = TrimView(line.substr(0, line.find(',')));
            }
            if (r >= 1 && !names)
                names = !IsMissingText(first) && !ParseNumber(first);
        }
        namesIn[piece] = names;
    });
    const bool firstColumnNames = std::find(namesIn.begin(), namesIn.end(), 1) != namesIn.end();
    const std::vector<std::string> header = split(lines[0]);
    const std::size_t width = header.size();
    for (std::size_t r = 1; r < lines.size(); ++r)
        if (widths[r] != width)
            throw DemoError(Where(fileName, lines[r].number) + ": " + std::to_string(widths[r]) +
                            " cells where the header has " + std::to_string(width));

    CsvTable table;
    const std::size_t firstData = firstColumnNames ? 1 : 0;
    for (std::size_t k = firstData; k < width; ++k) {
        if (header[k].empty())
            throw DemoError(Where(fileName, lines[0].number) + ": variable " + std::to_string(k + 1) + " has no name");
        if (table.FindVariable(header[k]) >= 0)
            throw DemoError(Where(fileName, lines[0].number) + ": variable '" + header[k] + "' appears twice");
        table.variableNames.push_back(header[k]);
    }
    if (table.variableNames.empty())
        throw DemoError(fileName + " has no variables");

    // The numbers of the lines, in pieces of lines on several threads; each
    // piece stops at its first bad cell, and the error of the earliest piece
    // that has one is the error of the file (its first bad line).
    const std::size_t rows = lines.size() - 1;
    table.observationNames.resize(rows);
    // The rows' storage comes from this thread: memory a reading thread took
    // would stay with that thread's pool when the table is released, where
    // the later work of this thread could not use it again.
    table.values.resize(rows);
    for (auto& values : table.values)
        values.reserve(width - firstData);
    const auto convert = [&](std::size_t, std::size_t from, std::size_t to) {
        for (std::size_t r = from; r < to; ++r) {
            const Line& l = lines[r + 1];
            std::vector<double>& values = table.values[r];
            std::size_t k = 0;
            const auto cell = [&](std::string_view c) {
                if (k == 0 && firstColumnNames) {
                    table.observationNames[r] = std::string(c);
                } else if (IsMissingText(c)) {
                    values.push_back(kMissing);
                } else {
                    const auto v = ParseNumber(c);
                    if (!v)
                        throw DemoError(Where(fileName, l.number) + ": '" + std::string(c) + "' in column '" +
                                        header[k] + "' is not a number");
                    // The library marks missing values with -99, so a stored
                    // -99 is missing however it is written.
                    values.push_back(*v == -99.0 ? kMissing : *v);
                }
                ++k;
            };
            if (l.quoted)
                for (const std::string& c : split(l))
                    cell(c);
            else
                ForEachPlainCell(lineText(l), cell);
            if (!firstColumnNames)
                table.observationNames[r] = std::to_string(r + 1);
        }
    };
    InPieces(rows, std::max<std::size_t>(1, std::min({most, rows, rows * width / 100000})), convert);
    return table;
}

CsvTable ReadCsvFile(const std::string& path, int threads)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw DemoError("cannot open " + path);
    return ReadCsv(in, path, threads);
}
} // namespace demo
