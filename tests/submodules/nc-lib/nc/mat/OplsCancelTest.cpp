// Cancelling the OPLS and O2PLS cross-validations through the progress handle.
#include <gtest/gtest.h>

#include "OplsTestUtil.h"
#include "nc/mat/O2PLSCrossValidation.h"
#include "nc/mat/OPLSCrossValidation.h"
#include "nc/mat/opls.h"
#include "nc/mat/yopls.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "utl/scope_exit.h"

using namespace opls_test;

TEST(OplsCancel, CrossValidationsStopWhenCancelled)
{
    // The old factory is kept and put back by the scope guard, so neither a failed assertion nor
    // an exception leaves cancelled handles behind for later tests. The swap has to come before
    // progress is constructed, because that is when a handle is requested from the factory.
    const auto previous = NCProgressFactory::SetFactory(&MakeCancelled);
    auto restore = scope_exit([previous] { NCProgressFactory::SetFactory(previous); });
    NCProgress progress("test", 0.0f, 1.0f, false, false, false, "");

    const FMatrix& X = Ref().at("opls_X");
    const FMatrix& Y = Ref().at("opls_Y");
    try {
        OPLSCrossValidation cv(&X, &Y, 1, 7, &progress, nullptr);
        ADD_FAILURE() << "no cancel";
    } catch (const CancelException& e) {
        EXPECT_EQ(e.GetInvariantText(), "OPLS cross-validation aborted.");
    }

    EXPECT_THROW(O2PLSCrossValidation(&Ref().at("o2pls_X"), &Ref().at("o2pls_Y"), 7, &progress, nullptr, 100, 1, 1, 0),
                 CancelException);
}

TEST(OplsCancel, CoresStopWhenCancelled)
{
    // The factory stays swapped for the whole body because NCYOrthogonalPLS, unlike NCOPLS, is
    // passed no handle and obtains its own from the factory.
    const auto previous = NCProgressFactory::SetFactory(&MakeCancelled);
    auto restore = scope_exit([previous] { NCProgressFactory::SetFactory(previous); });
    NCProgress progress("test", 0.0f, 1.0f, false, false, false, "");
    const FMatrix& X = Ref().at("opls_X");
    const FMatrix& Y = Ref().at("opls_Y");

    NCOPLS core(&X, &Y, -1, 200);
    try {
        core.NextComponent(&progress);
        ADD_FAILURE() << "no cancel";
    } catch (const CancelException& e) {
        EXPECT_EQ(e.GetInvariantText(), "OPLS component aborted.");
    }
    // A component stopped half way must not be stored: the weight list is as empty as before the
    // call.
    EXPECT_TRUE(core.mWMatrices.empty());

    // The Y-orthogonal PLS reports through its own handle; a stop leaves the
    // components as they were.
    NCYOrthogonalPLS osc(&X, &Y, 20, 0);
    try {
        osc.NextComponent(true);
        ADD_FAILURE() << "no cancel";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetInvariantText(), "Component aborted.");
    }
    EXPECT_EQ(osc.miNumComponents, 0);
    // Tolerance 0 asks for identical values, so a residual that was deflated and then added back
    // with rounding would fail here.
    ExpectMatrixNear(*osc.mpXRes, X, 0, "residual unchanged");
}
