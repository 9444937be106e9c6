// Makes a project smaller: drops the datasets (keeping their summaries, so
// models stay listed), the preprocessed workset data of every model (keeping
// per projection model only the mean of each X residual column) and the
// dendrogram streams, either into a new project file or, for datasets and
// dendrograms, in place by compacting the project's own compound file.
//
// Contract: a cut into a new file either completes or leaves no file at the
// output path (the copy is written beside it and renamed at the end); the
// project object and its own file are not changed by such a cut. Stream
// names holding "/" or ".." are refused. Errors throw Exception or NCError.
#pragma once

#include <string>

class NCProject;

class ProjectCutter
{
public:
    static void CutProject(NCProject& project, const char* szOutputPath, bool bRemoveResiduals, bool bRemoveDatasets,
                           bool bRemoveDendrograms, bool bRequireNewFile);
};
