/*
 * Fills the registry's table with one factory per model type code. Related codes share a factory,
 * which takes the model number and the model's project and returns a new model object. The PCA,
 * PLS and older OPLS factories pass on the options held by the model's project, while the O2PLS
 * and MOCA classes get only the project and, for O2PLS, a flag.
 */
#include "nc/project/BuiltInModelClasses.h"

#include "nc/model/MOCAModel.h"
#include "nc/model/ModelProject.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/OPLSModel.h"
#include "nc/model/PCAModel.h"
#include "nc/model/PLSModel.h"
#include "nc/workset/ModelType.h"

// Assignment through the index operator means that a factory already entered under one of these
// codes is replaced, while entries under other codes stay.
void ModelClassRegistry::AddBuiltInModelClasses(std::map<std::uint16_t, Factory>& rFactories)
{
    const Factory pca = [](int iModel, const std::shared_ptr<ModelProject>& p) -> std::shared_ptr<ModelBase> {
        return NCPCModel::Create(iModel, p, &p->GetModelOptions());
    };
    const Factory pls = [](int iModel, const std::shared_ptr<ModelProject>& p) -> std::shared_ptr<ModelBase> {
        return NCPLSModel::Create(iModel, p, &p->GetModelOptions(), false);
    };
    const Factory opls = [](int iModel, const std::shared_ptr<ModelProject>& p) -> std::shared_ptr<ModelBase> {
        return NCOPLSModel::Create(iModel, p, &p->GetModelOptions());
    };
    for (const int code : {ModelTypeE::PCA_X, ModelTypeE::PCA_Y, ModelTypeE::PCA_XY, ModelTypeE::PCA_Class})
        rFactories[static_cast<std::uint16_t>(code)] = pca;
    for (const int code : {ModelTypeE::PLS, ModelTypeE::PLS_Class, ModelTypeE::PLS_DA})
        rFactories[static_cast<std::uint16_t>(code)] = pls;
    for (const int code : {ModelTypeE::OPLSPre12, ModelTypeE::OPLSPre12_Class})
        rFactories[static_cast<std::uint16_t>(code)] = opls;
    // Every current OPLS kind and every O2PLS kind is an NCO2PLSModel; new
    // OPLS models fit without PCA on the residuals, O2PLS models with it (a
    // stored model's own setting replaces this when it is read).
    const auto o2pls = [](bool bO2PLS) -> Factory {
        // The flag is captured by value because the factory is kept in the table long after the
        // call that made it has returned; a reference to the parameter would dangle.
        return [bO2PLS](int iModel, const std::shared_ptr<ModelProject>& p) -> std::shared_ptr<ModelBase> {
            return NCO2PLSModel::CreateForProject(iModel, p, bO2PLS);
        };
    };
    for (const int code : {ModelTypeE::OPLS, ModelTypeE::OPLS_Class, ModelTypeE::OPLS_DA})
        rFactories[static_cast<std::uint16_t>(code)] = o2pls(false);
    for (const int code : {ModelTypeE::O2PLS, ModelTypeE::O2PLS_Class, ModelTypeE::O2PLS_DA})
        rFactories[static_cast<std::uint16_t>(code)] = o2pls(true);
    rFactories[static_cast<std::uint16_t>(ModelTypeE::MOCA)] = [](int iModel, const std::shared_ptr<ModelProject>& p) {
        return MOCAModel::CreateForProject(iModel, p);
    };
}
