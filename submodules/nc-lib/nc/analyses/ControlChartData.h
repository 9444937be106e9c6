// The settings of one control chart as a host keeps them: the kind of chart,
// subgroup size or label variable and step, target, known standard
// deviation, EWMA lambda and variant. The record converts its kinds to and
// from text, reads and writes itself as keys of a configuration section and
// builds the chart it describes for a series of values.
//
// -99 in a double member means "not given" (lambda: "estimate it").
// Nothing here is shared between threads; a record is a plain value.
#pragma once

#include <memory>

#include "nc/mat/DataVector.h"
#include "nc/mat/charts/controlchart.h"
#include "nc/util/MissingValue.h"

class ConfigurationSection;

class ControlChartData
{
public:
    enum ControlChartType : int
    {
        NoControlChart = 0,
        Shewhart = 1,
        EWMA = 2,
        CUSUM = 3,
        EWMAShewhart = 4
    };
    enum ShewhartType : int
    {
        Individual = 0,
        Mean = 1,
        Range = 2,
        StdDev = 3
    };

    explicit ControlChartData(ControlChartEnum::EWMAType eEWMAType);
    ControlChartData(const ControlChartData&) = default;
    ControlChartData& operator=(const ControlChartData&) = default;
    ~ControlChartData() = default;

    ControlChartType GetControlChartType() const { return meControlChartType; }
    int GetSubgroupSize() const { return miSubgroupSize; }
    double GetTarget() const { return mdTarget; }
    double GetStdDev() const { return mdStdDev; }
    double GetLambda() const { return mdLambda; }
    ShewhartType GetShewhartType() const { return meShewhartType; }
    ControlChartEnum::ControlType GetShewhartChartType() const { return meShewhartChartType; }
    ControlChartEnum::EWMAType GetEWMAType() const { return meEWMAType; }
    int GetVariable() const { return miVariable; }
    double GetRange() const { return mdRange; }

    void SetSubgroupSize(int iSize) { miSubgroupSize = iSize; }
    void SetTarget(double dTarget) { mdTarget = dTarget; }
    void SetStdDev(double dStdDev) { mdStdDev = dStdDev; }
    void SetLambda(double dLambda) { mdLambda = dLambda; }
    void SetShewhartType(ShewhartType eType) { meShewhartType = eType; }
    void SetVariable(int iVariable) { miVariable = iVariable; }
    void SetRange(double dRange) { mdRange = dRange; }
    // Store the kind and adjust the subgroup size to it.
    void SetControlChartType(ControlChartType eType);
    void SetShewhartChartType(ControlChartEnum::ControlType eType);

    bool IsControlChart() const;
    static bool IsSubgroups(const ControlChartData& rData);
    static bool IsRangeControlChart(const ControlChartData& rData);
    // Every member except the label step; doubles compared exactly.
    bool operator==(const ControlChartData& rOther) const;

    // Chart type texts ignore case (an unknown text gives 0); Shewhart type
    // texts are exact.
    static ControlChartType ToControlChartType(const char* szText);
    static const char* FromControlChartType(ControlChartType eType);
    static ShewhartType ToShewhartType(const char* szText);
    static const char* FromShewhartType(ShewhartType eType);

    void WriteSection(ConfigurationSection* pSection) const;
    // Stops at the first of the seven leading keys that cannot be read
    // (members read so far keep their new values) and returns false then;
    // "Variable" and "Range" are optional.
    bool ReadSection(const ConfigurationSection* pSection);

    // The chart these settings describe, owned by the caller; null without
    // values or for a record that names no chart. With checkSize, a
    // subgroup size above half the number of values throws NCError.
    std::unique_ptr<ControlChart> CreateControlChart(const NCDataVector<float>* pValues,
                                                     const NCDataVector<float>* pLabels, bool bCheckSize) const;

private:
    ControlChartType meControlChartType = NoControlChart;
    ControlChartEnum::EWMAType meEWMAType;
    int miSubgroupSize = 1;
    double mdTarget = NCMissing::kMisDouble;
    double mdStdDev = NCMissing::kMisDouble;
    double mdLambda = NCMissing::kMisDouble;
    ShewhartType meShewhartType = Individual;
    ControlChartEnum::ControlType meShewhartChartType = ControlChartEnum::Individual;
    int miVariable = 0;
    double mdRange = NCMissing::kMisDouble;
};
