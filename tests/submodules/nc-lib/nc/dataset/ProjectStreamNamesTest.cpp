/*
 * Pins down the mapping between a stream's kind and number and its name in the project, in both
 * directions. StreamName builds a name, StreamNumber recovers the number from a name, and
 * DatasetProjectServices::GetStreamName is checked for names of its own callers. The names are
 * literal text, so a change in spelling or numbering shows up here.
 */
#include <gtest/gtest.h>

#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/ProjectStreamNames.h"

#include "submodules/nc-lib/nc/project/ProjectTestUtil.h"

TEST(ProjectStreamNames, KindsAndNumbers)
{
    struct Case
    {
        int iKind;
        unsigned int uNumber;
        const char* szName;
    };
    // Kinds treat the number in three ways. Some write it even when it is 0 (ncdataset0), some
    // drop a 0 (ncWCTSModel against ncWCTSModel5), and some ignore it (ncvariables for 5). The
    // last row shows that the largest 32-bit number is printed as unsigned.
    const Case cases[] = {
        {0, 5, "ncvariables"},
        {1, 5, "ncobservations"},
        {2, 0, "ncdataset0"},
        {2, 1, "ncdataset1"},
        {3, 4, "ncdsinfo4"},
        {4, 7, "ncproject"},
        {5, 3, "ncmodelinfo3"},
        {9, 12, "ncmodel12"},
        {11, 2, "ncpredsetdata2"},
        {12, 3, "ncauxiliarydata3"},
        {21, 0, "ncWCTSModel"},
        {21, 5, "ncWCTSModel5"},
        {22, 0, "ncWDTSModel"},
        {23, 9, "ncChainedModel9"},
        {24, 0, "ncLocalCenteringInfo0"},
        {29, 8, "ncCVgroups8"},
        {30, 3, "ncRDKPData"},
        {31, 3, "ncLocalCenteringData"},
        {32, 1, "ncAlarmsAndLimits1"},
        {9, 4294967295u, "ncmodel4294967295"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProjectStreams::StreamName(c.iKind, c.uNumber), c.szName) << c.iKind << " " << c.uNumber;
}

TEST(ProjectStreamNames, FilterKindsOfTheOlderLayoutAndUnknownKindsAreRefused)
{
    // Includes gaps inside the range of kinds as well as values beyond both ends.
    for (int iKind : {-1, 13, 16, 20, 33, 100}) {
        try {
            ProjectStreams::StreamName(iKind, 1);
            // Reached when no exception came. The try block is used instead of EXPECT_THROW
            // because the message text is checked too.
            ADD_FAILURE() << iKind;
        } catch (const NCInternalError& e) {
            EXPECT_NE(ProjectTest::Text(e).find("No project stream is named by kind"), std::string::npos);
        }
    }
}

TEST(ProjectStreamNames, NumberOfANumberedStream)
{
    // Since 0 is a valid number, -1 means no match. "ncmodelinfo3" begins with "ncmodel", but the
    // rest, "info3", is not a number. Digits that overflow also give -1.
    EXPECT_EQ(ProjectStreams::StreamNumber(9, "ncmodel12"), 12);
    EXPECT_EQ(ProjectStreams::StreamNumber(9, "ncmodelinfo3"), -1);
    EXPECT_EQ(ProjectStreams::StreamNumber(9, "ncmodel"), -1);
    EXPECT_EQ(ProjectStreams::StreamNumber(9, "ncmodel3x"), -1);
    EXPECT_EQ(ProjectStreams::StreamNumber(2, "ncdataset0"), 0);
    EXPECT_EQ(ProjectStreams::StreamNumber(2, "ncdataset99999999999"), -1);
    // White space around the number only where it is asked for.
    const struct
    {
        const char* szName;
        long long plain;
        // Result when white space is allowed. It is accepted around the number but not before the
        // name, and 2147483648, one above the largest int, is refused in both modes.
        long long spaced;
    } cases[] = {{"ncmodel 3", -1, 3},          {"ncmodel3 ", -1, 3},    {"ncmodel\t12\r\n", -1, 12},
                 {"ncmodel 3x", -1, -1},        {"ncmodel 3 4", -1, -1}, {"ncmodel ", -1, -1},
                 {"ncmodelinfo 3", -1, -1},     {" ncmodel3", -1, -1},   {"ncmodel7", 7, 7},
                 {"ncmodel 2147483648", -1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(ProjectStreams::StreamNumber(9, c.szName), c.plain) << c.szName;
        EXPECT_EQ(ProjectStreams::StreamNumber(9, c.szName, true), c.spaced) << c.szName;
    }
}

TEST(ProjectStreamNames, DatasetServicesNameThroughTheSameTable)
{
    EXPECT_EQ(DatasetProjectServices::GetStreamName(26, 4), "ncDataSetVariables4");
    EXPECT_EQ(DatasetProjectServices::GetStreamName(30, 0), "ncRDKPData");
    EXPECT_EQ(DatasetProjectServices::GetStreamName(2, 3), "ncdataset3");
    // The auxiliary data of the dataset core keep their one bare stream.
    EXPECT_EQ(DatasetProjectServices::GetStreamName(12, 0), "ncauxiliarydata");
}
