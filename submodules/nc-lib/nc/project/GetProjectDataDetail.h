// Helpers shared by the source files of the table layer (GetProjectData*):
// the filling of row-name formats and the escaping of data names.
#pragma once

#include <initializer_list>
#include <list>
#include <string>

#include "nc/model/TriState.h"

#include <memory>

class MOCAModel;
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
// Multiblock results: NCError "Block is out of range." unless
// 0 <= iBlock < the model's block records; NCError "Component is out of
// range." unless every entry lies in 1..iCount; the list, or 1..n without one.
void CheckMOCABlock(const MOCAModel& rModel, int iBlock);
void CheckMOCAComponents(const std::list<int>& list, int iCount);
std::list<int> ListOrAll(const std::list<int>* pList, int n);
} // namespace GetProjectDataDetail
