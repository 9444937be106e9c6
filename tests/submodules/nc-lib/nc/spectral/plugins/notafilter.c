/* A shared library for the tests that is not a filter plug-in: it lacks
 * DvFilterTransform. */
const char* DvGetFilterName(void)
{
    return "Not a filter";
}
