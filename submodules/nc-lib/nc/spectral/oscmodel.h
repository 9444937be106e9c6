// Orthogonal signal correction: removes from X (typically the points of a
// spectrum) the systematic variation orthogonal to Y, one component at a
// time, through the Y-orthogonal PLS core.
//
//  1. A fitted filter holds the transformed and scaled X as the core's
//     residual; components are added (NextComponent) and removed
//     (RemoveComponent) one at a time; A, the component count, is the
//     core's.
//  2. A is at most GetMaxComponents (the rows, less the centring and the Y
//     PCA components), and each component removes something from X.
//  3. Per component: the angle of its score vector to Y, the eigenvalue
//     min(N, K) * (SS before - SS after) / SS of the prepared X; the
//     remaining sums of squares hold A + 1 values (element 1 before any
//     component).
//  4. Transform corrects new rows in the transformed and scaled space;
//     nothing is unscaled.
//
// Stream "OSCMODEL" version 2: the base part, then a directory of 14 entries
// of which 3 to 13 are written and all eleven required. A version-1 record
// (old project format, converted on opening) throws "The dkp should have
// been converted"; a record of another version, or whose parts disagree (sizes of names, scalings, core and
// statistics), is refused. Errors: fitting throws NCError (level 2); a read
// answers false and leaves the filter as it was.
#pragma once

#include <memory>

#include "nc/mat/DataVector.h"
#include "nc/mat/STRVEC.h"
#include "nc/spectral/SpectralModel.h"

class NCScale;
class NCScaleError;
class NCTransform;
class NCTransformError;
class NCYOrthogonalPLS;

class OSCModel : public SpectralModel
{
    DV_USTREAMABLE_VERSIONED(SpectralModel)

public:
    explicit OSCModel(const SpectralProjectPtr& pProject);
    OSCModel(const SpectralProjectPtr& pProject, std::istream& is);
    // Prepares X and Y (transformation, then scaling fitted on them) and the
    // core; no component yet. Throws NCError (level 2) for a prepared X or Y
    // without variance (X judged first), scaling and transformation errors
    // naming the variable (and observation), and the core's errors.
    OSCModel(const SpectralProjectPtr& pProject, const NCDataMatrix<float>& X, const NCDataMatrix<float>& Y,
             const NCStringVector& xNames, const NCStringVector& yNames, const NCStringVector& obsNames,
             const NCTransform& xTransform, const NCTransform& yTransform, const NCScale& xScale, const NCScale& yScale,
             int iMaxPLSComponents);
    // A deep copy bound to the given project.
    OSCModel(const SpectralProjectPtr& pProject, const OSCModel& other);
    ~OSCModel() override;

    static std::shared_ptr<OSCModel> Create(const SpectralProjectPtr& pProject);
    static std::shared_ptr<OSCModel> Create(const SpectralProjectPtr& pProject, std::istream& is);
    static std::shared_ptr<OSCModel> Create(const SpectralProjectPtr& pProject, const NCDataMatrix<float>& X,
                                            const NCDataMatrix<float>& Y, const NCStringVector& xNames,
                                            const NCStringVector& yNames, const NCStringVector& obsNames,
                                            const NCTransform& xTransform, const NCTransform& yTransform,
                                            const NCScale& xScale, const NCScale& yScale, int iMaxPLSComponents);
    static std::shared_ptr<OSCModel> Create(const SpectralProjectPtr& pProject, const OSCModel& other);

    // Fresh empty members (transformations, scalings, core, statistics).
    void Init();
    // Empties the name lists and frees every other member.
    void Clear();

    // Fits component A + 1 and records its statistics. Requires a fitted
    // filter (PreconditionViolation otherwise); the core's NCError passes on.
    // Refused with an NCError (level 2) that names the limit, the filter as
    // it was, at GetMaxComponents components, or where the new component
    // removes less than 1e-12 of the prepared X's sum of squares.
    void NextComponent();
    // The most components the data hold: the rows, less one when every X
    // column is centred, less the number of Y PCA components (each score is
    // orthogonal to them). Builds the Y space when it is not yet built.
    int GetMaxComponents();
    // Removes component A (A >= 1, PreconditionViolation otherwise).
    void RemoveComponent();
    int GetComponents() const;
    // a in 1..A; i in 0..A. Outside: PreconditionViolation.
    float GetTAngle(int a) const;
    float GetRemainingSS(int i) const;
    float GetEigenValue(int a) const;
    const NCYOrthogonalPLS& GetOSC() const;

    const NCStringVector& GetXVarNames() const { return mXVarNames; }
    const NCStringVector& GetYVarNames() const { return mYVarNames; }
    const NCStringVector& GetObsNames() const { return mObsNames; }
    const NCScale& GetXScale() const;
    const NCTransform& GetXTransform() const;

    KR_SPECTRAL_FILTER_OVERRIDES
    EFilterType GetFilterType() const override { return eOSC; }
    std::shared_ptr<const OSCModel> GetOSCModel() const override;
    int GetMinNumObservations() const override { return 5; }
    int GetMinNumYVariables() const override { return 1; }
    std::string GetModelSummaryBody(bool bHtml) const;

    // One NCError (level 2) naming the variable (and for a transformation
    // the observation) of the error, from the given name lists.
    [[noreturn]] static void ThrowPlainTextError(const NCScaleError& error, const NCStringVector& varNames);
    [[noreturn]] static void ThrowPlainTextError(const NCTransformError& error, const NCStringVector& obsNames,
                                                 const NCStringVector& varNames);

private:
    // Whether the members read from a record fit one another.
    bool IsConsistent() const;
    // 1 when the X scaling centres every column, else 0.
    int CentringRank() const;

    NCStringVector mXVarNames;
    NCStringVector mYVarNames;
    NCStringVector mObsNames;
    std::unique_ptr<NCTransform> mpXTransform;
    std::unique_ptr<NCTransform> mpYTransform;
    std::unique_ptr<NCScale> mpXScale;
    std::unique_ptr<NCScale> mpYScale;
    std::unique_ptr<NCYOrthogonalPLS> mpOSC;
    std::unique_ptr<NCDataVector<float>> mpTAngle;
    std::unique_ptr<NCDataVector<float>> mpRemainingSS;
    std::unique_ptr<NCDataVector<float>> mpEigenValue;
    // The core's residual's sum of squares (GetSS) where this filter formed
    // it last and has not changed the residual since: the next component
    // starts from it.
    long double mResidualSS = 0;
    bool mbResidualSSKnown = false;
};
