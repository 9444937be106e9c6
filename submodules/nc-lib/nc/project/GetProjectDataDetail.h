// Helpers shared by the source files of the table layer (GetProjectData*):
// the filling of row-name formats and the escaping of data names.
#pragma once

#include <initializer_list>
#include <string>

#include "nc/model/TriState.h"

#include <memory>

class PredictiveModel;
class ProjectionModel;
template <typename FloatType>
class NCDataVector;
template <typename FloatType>
class NCDataMatrix;

namespace GetProjectDataDetail
{
// The format with its integer conversions ("%i", "%d") filled in order by
// the numbers and "%%" read as "%"; every other character is copied as it
// stands. A conversion without a number left is copied literally.
std::string FormatInts(const std::string& strFormat, std::initializer_list<int> numbers);
// The text with every "%" doubled, so that it reads literally once a format
// holding it is filled.
std::string EscapePercent(const std::string& strText);
// The VIP of a predictive model over components 1..c: the total VIP of a
// model fitted by the O2PLS method, whose only valid c is A. NCError for a
// component the model cannot give.
NCDataVector<float> VIPOf(const PredictiveModel& rModel, int c, TriState::State eReconstruct);
// A matrix of one row, x followed by the values of *pY when given; without
// rows (and columns) when there are no values.
std::unique_ptr<NCDataMatrix<float>> OneRow(const NCDataVector<float>& x, const NCDataVector<float>* pY = nullptr);
// Wavelet reconstruction is not supported yet: refused for a switch that
// asks for it on a wavelet-compressed model, values and columns alike.
void RefuseReconstruction(const ProjectionModel& rModel, TriState::State eReconstruct);
// NCError "Component out of range ..." unless 1 <= c <= iCount.
void CheckComponentInRange(int c, int iCount, int iModel);
} // namespace GetProjectDataDetail
