// Which part of a data source a filter reads: the X columns, the Y columns
// and the rows (1-based positions in the source), with the scaling and
// transformation of every X and Y column. A plain value type: copies share
// the index lists copy-on-write. Invariant: the scalings and transformations
// have one entry per entry of their lists once Allocate has run; -99 in a
// list is an index not yet set.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/mat/scale.h"
#include "nc/mat/transform.h"

class NCDataContainerBase;

class PreprocessDataSelection
{
public:
    PreprocessDataSelection();
    PreprocessDataSelection(const PreprocessDataSelection& other);
    PreprocessDataSelection& operator=(const PreprocessDataSelection& other);
    ~PreprocessDataSelection();

    // Lists of the given lengths filled with -99, X centred, Y unit variance.
    void Allocate(int numX, int numY, int numObs);
    void Clear();
    void Release();
    // Scalings sized to the lists, every X entry of type x and Y entry of type y.
    void SetDefaultScaling(NCScale::Scaling x, NCScale::Scaling y);
    // Transformations sized to the lists; new entries untransformed.
    void SetDefaultTransform();
    // Removes positions of the X list (1-based positions in the list,
    // ascending) with their scaling and transformation entries.
    void RemoveVariables(const std::vector<int>& positions);
    // The numeric values of the series for the selected X variables (all of
    // the container's when none is selected); positions 1..n, and the labels
    // appended, when none is numeric or positions are forced; otherwise the
    // entries without a number left out.
    NCDataVector<float> GetXAxisVector(const NCDataContainerBase& container, int iSeries,
                                       const std::shared_ptr<std::vector<std::string>>& pLabels,
                                       bool bForceIndex) const;

    NCIntVector mX;
    NCIntVector mY;
    NCIntVector mObs;
    NCScale mXScale;
    NCScale mYScale;
    NCTransform mXTransform;
    NCTransform mYTransform;
};
