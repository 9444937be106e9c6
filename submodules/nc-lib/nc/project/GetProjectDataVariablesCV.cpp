// Cross-validated loadings and weights: the vectors of one component from
// every cross-validation round (p, po, wo, w, w*, c, co, q, qo) and their
// jack-knife standard errors, alone and joined (w*c, pc, pq).
//
// 1. A round table has one row per listed round (null: the rounds the
//    model's descriptor records), named in two stages: the component first
//    ("M%i.p[2]cv[%i]", + "P"/"O" for the older OPLS kind where the family
//    carries it), then the model number and the round.
// 2. The component is checked against the model's components of its kind
//    before a set is read: a component outside them has no set.
// 3. A standard-error table has one row; a model without sets gives no
//    values, and the table is refused ("Could not create data.").
#include <functional>
#include <string>

#include "nc/mat/DataMatrix.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/OPLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/project/ColumnIDs.h"
#include "nc/project/GetProjectData.h"
#include "nc/project/GetProjectDataDetail.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectData.h"
#include "nc/project/RowIDs.h"
#include "nc/util/NCError.h"

using GetProjectDataDetail::FormatInts;
using GetProjectDataDetail::OneRow;
using GetProjectDataDetail::RefuseReconstruction;

namespace
{
using Matrix = NCDataMatrix<float>;

constexpr const char* kNoP = "No set of crossvalidated P's are available for model {1}.";
constexpr const char* kNoW = "No set of crossvalidated W's are available for model {1}.";
constexpr const char* kNoWStar = "No set of crossvalidated W*'s are available for model {1}.";
constexpr const char* kNoC = "No set of crossvalidated C's are available for model {1}.";
constexpr const char* kNoCo = "No set of crossvalidated Co's are available for model {1}.";
constexpr const char* kNoQ = "No set of crossvalidated Q's are available for model {1}.";
constexpr const char* kNoQo = "No set of crossvalidated Qo's are available for model {1}.";

[[noreturn]] void NoSet(const char* szMessage, int iModel)
{
    throw NCError(ExceptionMessage(szMessage) % iModel);
}

// The component must name one of iCount components of its kind.
void CheckSetComponent(int iComponent, int iCount, const char* szMessage, int iModel)
{
    if (iComponent < 1 || iComponent > iCount)
        NoSet(szMessage, iModel);
}

// A set read as a copy: one without rows is no set.
Matrix Required(Matrix M, const char* szMessage, int iModel)
{
    if (M.SizeRows() == 0)
        NoSet(szMessage, iModel);
    return M;
}

Matrix Required(const std::shared_ptr<const Matrix>& p, const char* szMessage, int iModel)
{
    if (!p)
        NoSet(szMessage, iModel);
    return *p;
}

// The standard errors of a component outside the model: none.
NCDataVector<float> Within(int iComponent, int iCount, const std::function<NCDataVector<float>()>& get)
{
    return iComponent >= 1 && iComponent <= iCount ? get() : NCDataVector<float>();
}

// The c of every round: rotated for a model fitted by the O2PLS method.
std::shared_ptr<const Matrix> CSet(const PredictiveModel& r, int a)
{
    if (const auto* pO2 = dynamic_cast<const NCO2PLSModel*>(&r))
        return pO2->GetCRotatedCVSet(a);
    return r.GetCCVSet(a);
}

NCDataVector<float> CStdDev(const PredictiveModel& r, int a)
{
    if (const auto* pO2 = dynamic_cast<const NCO2PLSModel*>(&r))
        return pO2->GetCRotatedCVStdDev(a);
    return r.GetCCVStdDev(a);
}

// The row format of a round table: the component in, "P" or "O" after the
// round for an older-kind OPLS model when the family marks it.
std::string RoundFormat(const char* szFormat, int iComponent, const NCOPLSModel* pOPLS, bool bMark)
{
    std::string s = FormatInts(szFormat, {iComponent});
    if (bMark && pOPLS && pOPLS->SizePredictiveComponents() > 0)
        s += iComponent > pOPLS->SizePredictiveComponents() ? "O" : "P";
    return s;
}

const NCOPLSModel* OlderOPLS(const ProjectionModel& r)
{
    return dynamic_cast<const NCOPLSModel*>(&r);
}

const NCOPLSModel* OlderOPLS(const PredictiveModel& r)
{
    return dynamic_cast<const NCOPLSModel*>(&r);
}

// The X row followed by the Y row; no values without an X row, and an X row
// alone when Y has none (the table then refuses the size).
std::unique_ptr<Matrix> JoinRows(const Matrix& x, const Matrix& y)
{
    if (x.SizeRows() == 0)
        return std::make_unique<Matrix>(0, 0);
    const NCDataVector<float> yRow = y.SizeRows() > 0 ? NCDataVector<float>(y[1]) : NCDataVector<float>();
    return OneRow(NCDataVector<float>(x[1]), &yRow);
}
} // namespace

// ---- round tables -----------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::GetPcv(int iModel, int iComponent, const IntegerList* pRounds,
                                                    TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, eReconstruct);
    const std::string s = RoundFormat("M%%i.p[%i]cv[%%i]", iComponent, OlderOPLS(*pModel), true);
    const auto pValues = mMatrix.GetPcvMatrix(iModel, iComponent, pRounds, eReconstruct, pModel);
    return VectorTable(pRounds, mMatrix.GetCVNumVectors(iModel), s.c_str(), iModel, -1, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetPocv(int iModel, int iComponent, const IntegerList* pRounds,
                                                     TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, eReconstruct);
    const std::string s = RoundFormat("M%%i.po[%i]cv[%%i]", iComponent, nullptr, false);
    const auto pValues = mMatrix.GetPocvMatrix(iModel, iComponent, pRounds, eReconstruct, pModel);
    return VectorTable(pRounds, mMatrix.GetCVNumVectors(iModel), s.c_str(), iModel, -1, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetWocv(int iModel, int iComponent, const IntegerList* pRounds,
                                                     TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, eReconstruct);
    const std::string s = RoundFormat("M%%i.wo[%i]cv[%%i]", iComponent, nullptr, false);
    const auto pValues = mMatrix.GetWocvMatrix(iModel, iComponent, pRounds, eReconstruct, pModel);
    return VectorTable(pRounds, mMatrix.GetCVNumVectors(iModel), s.c_str(), iModel, -1, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetWcv(int iModel, int iComponent, const IntegerList* pRounds,
                                                    TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetWColumnIDs(iModel, eReconstruct);
    const std::string s = RoundFormat("M%%i.w[%i]cv[%%i]", iComponent, OlderOPLS(*pModel), true);
    const auto pValues = mMatrix.GetWcvMatrix(iModel, iComponent, pRounds, eReconstruct, pModel);
    return VectorTable(pRounds, mMatrix.GetCVNumVectors(iModel), s.c_str(), iModel, -1, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetWStarcv(int iModel, int iComponent, const IntegerList* pRounds,
                                                        TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetWColumnIDs(iModel, eReconstruct);
    const std::string s = RoundFormat("M%%i.w*[%i]cv[%%i]", iComponent, nullptr, false);
    const auto pValues = mMatrix.GetWStarcvMatrix(iModel, iComponent, pRounds, eReconstruct, pModel);
    return VectorTable(pRounds, mMatrix.GetCVNumVectors(iModel), s.c_str(), iModel, -1, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetCcv(int iModel, int iComponent, const IntegerList* pRounds) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetCColumnIDs(iModel);
    const std::string s = RoundFormat("M%%i.c[%i]cv[%%i]", iComponent, OlderOPLS(*pModel), true);
    const auto pValues = mMatrix.GetCcvMatrix(iModel, iComponent, pRounds, pModel);
    return VectorTable(pRounds, mMatrix.GetCVNumVectors(iModel), s.c_str(), iModel, -1, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetCocv(int iModel, int iComponent, const IntegerList* pRounds) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetCColumnIDs(iModel);
    const std::string s = RoundFormat("M%%i.co[%i]cv[%%i]", iComponent, nullptr, false);
    const auto pValues = mMatrix.GetCocvMatrix(iModel, iComponent, pRounds, pModel);
    return VectorTable(pRounds, mMatrix.GetCVNumVectors(iModel), s.c_str(), iModel, -1, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetQcv(int iModel, int iComponent, const IntegerList* pRounds) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetCColumnIDs(iModel);
    const std::string s = RoundFormat("M%%i.q[%i]cv[%%i]", iComponent, nullptr, false);
    const auto pValues = mMatrix.GetQcvMatrix(iModel, iComponent, pRounds, pModel);
    return VectorTable(pRounds, mMatrix.GetCVNumVectors(iModel), s.c_str(), iModel, -1, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetQocv(int iModel, int iComponent, const IntegerList* pRounds) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetCColumnIDs(iModel);
    const std::string s = RoundFormat("M%%i.qo[%i]cv[%%i]", iComponent, nullptr, false);
    const auto pValues = mMatrix.GetQocvMatrix(iModel, iComponent, pRounds, pModel);
    return VectorTable(pRounds, mMatrix.GetCVNumVectors(iModel), s.c_str(), iModel, -1, columns, *pValues);
}

// ---- standard-error tables ----------------------------------------------------------------------------

namespace
{
std::unique_ptr<ProjectData> OneRowTable(const NCProject& project, const char* szFormat, int iModel, int iComponent,
                                         const ColumnIDs& columns, const Matrix& values)
{
    const NCStringVector names(std::vector<std::string>{FormatInts(szFormat, {iModel, iComponent})});
    return std::make_unique<ProjectData>(RowIDs(names, project, nullptr, nullptr, nullptr), columns, values);
}
} // namespace

std::unique_ptr<ProjectData> GetProjectData::GetPcvSE(int iModel, int iComponent, TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetProjectionModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, eReconstruct);
    return OneRowTable(mrProject, "M%i.p[%i]cvSE", iModel, iComponent, columns,
                       *mMatrix.GetPcvSEMatrix(iModel, iComponent, eReconstruct, pModel));
}

std::unique_ptr<ProjectData> GetProjectData::GetPocvSE(int iModel, int iComponent, TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, eReconstruct);
    return OneRowTable(mrProject, "M%i.po[%i]cvSE", iModel, iComponent, columns,
                       *mMatrix.GetPocvSEMatrix(iModel, iComponent, eReconstruct, pModel));
}

std::unique_ptr<ProjectData> GetProjectData::GetWocvSE(int iModel, int iComponent, TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, eReconstruct);
    return OneRowTable(mrProject, "M%i.wo[%i]cvSE", iModel, iComponent, columns,
                       *mMatrix.GetWocvSEMatrix(iModel, iComponent, eReconstruct, pModel));
}

std::unique_ptr<ProjectData> GetProjectData::GetWcvSE(int iModel, int iComponent, TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetWColumnIDs(iModel, eReconstruct);
    return OneRowTable(mrProject, "M%i.w[%i]cvSE", iModel, iComponent, columns,
                       *mMatrix.GetWcvSEMatrix(iModel, iComponent, eReconstruct, pModel));
}

std::unique_ptr<ProjectData> GetProjectData::GetWStarcvSE(int iModel, int iComponent,
                                                          TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetWColumnIDs(iModel, eReconstruct);
    return OneRowTable(mrProject, "M%i.w*[%i]cvSE", iModel, iComponent, columns,
                       *mMatrix.GetWStarcvSEMatrix(iModel, iComponent, eReconstruct, pModel));
}

std::unique_ptr<ProjectData> GetProjectData::GetCcvSE(int iModel, int iComponent) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetCColumnIDs(iModel);
    return OneRowTable(mrProject, "M%i.c[%i]cvSE", iModel, iComponent, columns,
                       *mMatrix.GetCcvSEMatrix(iModel, iComponent, pModel));
}

std::unique_ptr<ProjectData> GetProjectData::GetCocvSE(int iModel, int iComponent) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetCColumnIDs(iModel);
    return OneRowTable(mrProject, "M%i.co[%i]cvSE", iModel, iComponent, columns,
                       *mMatrix.GetCocvSEMatrix(iModel, iComponent, pModel));
}

std::unique_ptr<ProjectData> GetProjectData::GetQcvSE(int iModel, int iComponent) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetCColumnIDs(iModel);
    return OneRowTable(mrProject, "M%i.q[%i]cvSE", iModel, iComponent, columns,
                       *mMatrix.GetQcvSEMatrix(iModel, iComponent, pModel));
}

std::unique_ptr<ProjectData> GetProjectData::GetQocvSE(int iModel, int iComponent) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetCColumnIDs(iModel);
    return OneRowTable(mrProject, "M%i.qo[%i]cvSE", iModel, iComponent, columns,
                       *mMatrix.GetQocvSEMatrix(iModel, iComponent, pModel));
}

std::unique_ptr<ProjectData> GetProjectData::GetWStarCcvSE(int iModel, int iComponent,
                                                           TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetWStarCColumnIDs(iModel, eReconstruct);
    return OneRowTable(mrProject, "M%i.w*c[%i]cvSE", iModel, iComponent, columns,
                       *mMatrix.GetWStarCcvSEMatrix(iModel, iComponent, eReconstruct, pModel));
}

std::unique_ptr<ProjectData> GetProjectData::GetPCcvSE(int iModel, int iComponent, TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetPCcvSEColumnIDs(iModel, eReconstruct);
    return OneRowTable(mrProject, "M%i.pc[%i]cvSE", iModel, iComponent, columns,
                       *mMatrix.GetPCcvSEMatrix(iModel, iComponent, eReconstruct, pModel));
}

std::unique_ptr<ProjectData> GetProjectData::GetPQcvSE(int iModel, int iComponent, TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetWStarCColumnIDs(iModel, eReconstruct);
    return OneRowTable(mrProject, "M%i.pq[%i]cvSE", iModel, iComponent, columns,
                       *mMatrix.GetPQcvSEMatrix(iModel, iComponent, eReconstruct, pModel));
}

// ---- matrix layer -----------------------------------------------------------------------------------

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPcvMatrix(int iModel, int iComponent,
                                                                   const IntegerList* pRounds,
                                                                   TriState::State eReconstruct,
                                                                   std::shared_ptr<const ProjectionModel> p) const
{
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    RefuseReconstruction(*p, eReconstruct);
    CheckSetComponent(iComponent, p->GetComponents(), kNoP, iModel);
    return std::make_unique<Matrix>(
        FillMatrix(Required(p->GetPCVSet(iComponent, eReconstruct), kNoP, iModel), pRounds));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPocvMatrix(int iModel, int iComponent,
                                                                    const IntegerList* pRounds,
                                                                    TriState::State eReconstruct,
                                                                    std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    RefuseReconstruction(*p, eReconstruct);
    CheckSetComponent(iComponent, p->GetXSideOrthogonalComponents(), kNoP, iModel);
    return std::make_unique<Matrix>(
        FillMatrix(Required(p->GetPoCVSet(iComponent, eReconstruct), kNoP, iModel), pRounds));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWocvMatrix(int iModel, int iComponent,
                                                                    const IntegerList* pRounds,
                                                                    TriState::State eReconstruct,
                                                                    std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    RefuseReconstruction(*p, eReconstruct);
    CheckSetComponent(iComponent, p->GetXSideOrthogonalComponents(), kNoP, iModel);
    return std::make_unique<Matrix>(
        FillMatrix(Required(p->GetWoCVSet(iComponent, eReconstruct), kNoP, iModel), pRounds));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWcvMatrix(int iModel, int iComponent,
                                                                   const IntegerList* pRounds,
                                                                   TriState::State eReconstruct,
                                                                   std::shared_ptr<const PredictiveModel> p) const
{
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    RefuseReconstruction(p->GetProjectionPart(), eReconstruct);
    CheckSetComponent(iComponent, p->GetComponents(), kNoW, iModel);
    return std::make_unique<Matrix>(
        FillMatrix(Required(p->GetWCVSet(iComponent, eReconstruct), kNoW, iModel), pRounds));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWStarcvMatrix(int iModel, int iComponent,
                                                                       const IntegerList* pRounds,
                                                                       TriState::State eReconstruct,
                                                                       std::shared_ptr<const PredictiveModel> p) const
{
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    RefuseReconstruction(p->GetProjectionPart(), eReconstruct);
    CheckSetComponent(iComponent, p->GetComponents(), kNoWStar, iModel);
    return std::make_unique<Matrix>(
        FillMatrix(Required(p->GetWStarCVSet(iComponent, eReconstruct), kNoWStar, iModel), pRounds));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetCcvMatrix(int iModel, int iComponent,
                                                                   const IntegerList* pRounds,
                                                                   std::shared_ptr<const PredictiveModel> p) const
{
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    CheckSetComponent(iComponent, p->GetComponents(), kNoC, iModel);
    return std::make_unique<Matrix>(FillMatrix(Required(CSet(*p, iComponent), kNoC, iModel), pRounds));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetCocvMatrix(int iModel, int iComponent,
                                                                    const IntegerList* pRounds,
                                                                    std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    CheckSetComponent(iComponent, p->GetYSideOrthogonalComponents(), kNoCo, iModel);
    return std::make_unique<Matrix>(FillMatrix(Required(p->GetCoCVSet(iComponent), kNoCo, iModel), pRounds));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQcvMatrix(int iModel, int iComponent,
                                                                   const IntegerList* pRounds,
                                                                   std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    CheckSetComponent(iComponent, p->GetComponents(), kNoQ, iModel);
    return std::make_unique<Matrix>(FillMatrix(Required(p->GetQRotatedCVSet(iComponent), kNoQ, iModel), pRounds));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQocvMatrix(int iModel, int iComponent,
                                                                    const IntegerList* pRounds,
                                                                    std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    CheckSetComponent(iComponent, p->GetYSideOrthogonalComponents(), kNoQo, iModel);
    return std::make_unique<Matrix>(FillMatrix(Required(p->GetQoCVSet(iComponent), kNoQo, iModel), pRounds));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPcvSEMatrix(int iModel, int iComponent,
                                                                     TriState::State eReconstruct,
                                                                     std::shared_ptr<const ProjectionModel> p) const
{
    p = GetProjectionModelOrDefault(iModel, std::move(p));
    RefuseReconstruction(*p, eReconstruct);
    return OneRow(Within(iComponent, p->GetComponents(), [&] { return p->GetPCVStdDev(iComponent, eReconstruct); }));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPocvSEMatrix(int iModel, int iComponent,
                                                                      TriState::State eReconstruct,
                                                                      std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    RefuseReconstruction(*p, eReconstruct);
    return OneRow(Within(iComponent, p->GetXSideOrthogonalComponents(),
                         [&] { return p->GetPoCVStdDev(iComponent, eReconstruct); }));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWocvSEMatrix(int iModel, int iComponent,
                                                                      TriState::State eReconstruct,
                                                                      std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    RefuseReconstruction(*p, eReconstruct);
    return OneRow(Within(iComponent, p->GetXSideOrthogonalComponents(),
                         [&] { return p->GetWoCVStdDev(iComponent, eReconstruct); }));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWcvSEMatrix(int iModel, int iComponent,
                                                                     TriState::State eReconstruct,
                                                                     std::shared_ptr<const PredictiveModel> p) const
{
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    RefuseReconstruction(p->GetProjectionPart(), eReconstruct);
    return OneRow(Within(iComponent, p->GetComponents(), [&] { return p->GetWCVStdDev(iComponent, eReconstruct); }));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWStarcvSEMatrix(int iModel, int iComponent,
                                                                         TriState::State eReconstruct,
                                                                         std::shared_ptr<const PredictiveModel> p) const
{
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    RefuseReconstruction(p->GetProjectionPart(), eReconstruct);
    return OneRow(
        Within(iComponent, p->GetComponents(), [&] { return p->GetWStarCVStdDev(iComponent, eReconstruct); }));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetCcvSEMatrix(int iModel, int iComponent,
                                                                     std::shared_ptr<const PredictiveModel> p) const
{
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    return OneRow(Within(iComponent, p->GetComponents(), [&] { return CStdDev(*p, iComponent); }));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetCocvSEMatrix(int iModel, int iComponent,
                                                                      std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    return OneRow(Within(iComponent, p->GetYSideOrthogonalComponents(), [&] { return p->GetCoCVStdDev(iComponent); }));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQcvSEMatrix(int iModel, int iComponent,
                                                                     std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    return OneRow(Within(iComponent, p->GetComponents(), [&] { return p->GetQRotatedCVStdDev(iComponent); }));
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetQocvSEMatrix(int iModel, int iComponent,
                                                                      std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    return OneRow(Within(iComponent, p->GetYSideOrthogonalComponents(), [&] { return p->GetQoCVStdDev(iComponent); }));
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetWStarCcvSEMatrix(int iModel, int iComponent, TriState::State eReconstruct,
                                          std::shared_ptr<const PredictiveModel> p) const
{
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    const auto pX = GetWStarcvSEMatrix(iModel, iComponent, eReconstruct, p);
    const auto pY = GetCcvSEMatrix(iModel, iComponent, p);
    return JoinRows(*pX, *pY);
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPCcvSEMatrix(int iModel, int iComponent,
                                                                      TriState::State eReconstruct,
                                                                      std::shared_ptr<const PredictiveModel> p) const
{
    p = GetPredictiveModelOrDefault(iModel, std::move(p));
    const auto pX = GetPcvSEMatrix(iModel, iComponent, eReconstruct, nullptr);
    const auto pY = GetCcvSEMatrix(iModel, iComponent, p);
    return JoinRows(*pX, *pY);
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetPQcvSEMatrix(int iModel, int iComponent,
                                                                      TriState::State eReconstruct,
                                                                      std::shared_ptr<const NCO2PLSModel> p) const
{
    p = GetO2PLSModelOrDefault(iModel, std::move(p));
    const auto pX = GetPcvSEMatrix(iModel, iComponent, eReconstruct, p);
    const auto pY = GetQcvSEMatrix(iModel, iComponent, p);
    return JoinRows(*pX, *pY);
}
