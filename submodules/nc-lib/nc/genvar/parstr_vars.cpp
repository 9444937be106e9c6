// Variable references of formulas (V, VID, D:V).
#include <limits>
#include <string>
#include <vector>

#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/Variables.h"
#include "nc/genvar/GenVarDetail.h"

using namespace GenVarDetail;

// Turns 1-based positions into variable IDs and lets GetVariableIDsMatrix fetch the columns. It
// owns numbers and frees it whatever the outcome; the result is null when a step fails.
GenVarMatrix* GetVariableMatrix(IntegerSet* numbers, int dataset, void* scanner)
{
    GenVarMatrix* m = nullptr;
    Reporting(scanner, [&] {
        const VariableSource* pSource = Source(scanner);
        std::vector<unsigned int> ids;
        ids.reserve(numbers->size());
        for (const std::int64_t n : *numbers) {
            // The source is tested per element, so an empty set passes this loop and is left to
            // the checks of GetVariableIDsMatrix.
            if (!pSource)
                throw Exception(ExceptionMessage("Could not obtain selected variables."));
            // Positions are bound by the evaluated dataset's variables: say
            // how many there are, so that V99 on two variables explains itself.
            const int nVariables = pSource->SizeVariables();
            // The range is tested on the 64-bit value before the cast to int below. Otherwise
            // 4294967297 could be narrowed to 1 and select the first variable.
            if (n < 1 || n > nVariables)
                throw Exception(ExceptionMessage("Could not obtain selected variables. There is no variable {1}: the "
                                                 "dataset has {2} variable.",
                                                 "Could not obtain selected variables. There is no variable {1}: the "
                                                 "dataset has {2} variables.",
                                                 nVariables) %
                                n % nVariables);
            ids.push_back(pSource->GetVariableID(static_cast<int>(n), dataset));
        }
        m = GetVariableIDsMatrix(&ids, dataset, scanner);
    });
    DeleteGenVarSet(numbers);
    return m;
}

GenVarMatrix* GetVariableIDMatrix(std::int64_t id, int dataset, void* scanner)
{
    // This function reports through yyerror directly and returns null, because these checks run
    // outside Reporting.
    if (id < 0) {
        yyerror(scanner, Text(ExceptionMessage("Illegal variable ID")));
        return nullptr;
    }
    // Identifiers hold 32 bits: a larger one names no variable (its low 32
    // bits would name another).
    if (id > static_cast<std::int64_t>(std::numeric_limits<unsigned int>::max())) {
        yyerror(scanner,
                Text(ExceptionMessage("Could not obtain selected variables. There is no variable with ID {1}.") %
                     std::to_string(id)));
        return nullptr;
    }
    // After both checks the ID lies in 0 to 4294967295, so the cast keeps its value.
    const std::vector<unsigned int> ids{static_cast<unsigned int>(id)};
    return GetVariableIDsMatrix(&ids, dataset, scanner);
}

// Fetches the columns of the given IDs, or reports the error and returns null. ids is only read
// and stays with the caller.
GenVarMatrix* GetVariableIDsMatrix(const std::vector<unsigned int>* ids, int dataset, void* scanner)
{
    // m is declared outside the lambda so that the failure branch can free a matrix that was
    // fetched but then refused for its row count.
    GenVarMatrix* m = nullptr;
    if (!Reporting(scanner, [&] {
            const VariableSource* pSource = Source(scanner);
            // pProject is null when there is no source, no project, or a project of another type;
            // one test covers the three cases.
            const auto pProject =
                pSource ? std::dynamic_pointer_cast<const DatasetProjectServices>(pSource->GetProject()) : nullptr;
            if (!pProject)
                throw Exception(ExceptionMessage("Invalid project."));
            // Every ID is looked up before anything is fetched, so one unknown ID refuses the
            // whole request.
            for (const unsigned int id : *ids)
                if (!pProject->GetVariables().GetVariableInfo(id))
                    throw Exception(ExceptionMessage("Could not obtain selected variables."));
            m = pSource->GetIDVar(*ids, dataset);
            if (!m)
                throw Exception(ExceptionMessage("Could not obtain selected variables."));
            if (m->miNumRows != pSource->SizeTargetValues())
                throw Exception(ExceptionMessage("Source and target datasets have different number of observations."));
        })) {
        DeleteGenVarMatrix(m);
        return nullptr;
    }
    return m;
}
