#include "nc/model/ModelBase.h"

#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "dvstream/StreamSource.h"
#include "nc/model/ModelProject.h"

#include "nc/util/NCError.h"

NCDataMatrix<float> ModelPredictionBase::GetYVariables(bool, bool) const
{
    throw NCInternalError("Tried to get Y for PC model");
}

namespace
{
// The whole stream, or nothing when it cannot be read.
std::optional<std::string> ReadStream(DvStreamSource& rSource, const std::string& strName)
{
    if (!rSource.StreamExists(strName))
        return std::nullopt;
    const std::unique_ptr<std::istream> pIn = rSource.GetIStream(strName);
    if (!pIn)
        return std::nullopt;
    std::string strBytes(std::istreambuf_iterator<char>(*pIn), std::istreambuf_iterator<char>{});
    if (pIn->bad())
        return std::nullopt;
    return strBytes;
}

// Whether the bytes reached the stream whole.
bool WriteStream(DvStreamSource& rSource, const std::string& strName, std::string_view bytes)
{
    const std::unique_ptr<std::ostream> pOut = rSource.GetOStream(strName);
    if (!pOut)
        return false;
    pOut->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    pOut->flush();
    return pOut->good();
}
} // namespace

void ModelBase::StoreModelStream() const
{
    const auto pProject = GetProject();
    DvStreamSource* pSource = pProject ? pProject->GetDataSource() : nullptr;
    if (!pSource)
        throw NCError(ExceptionMessage("Could not save the model."));
    const std::string strName =
        pProject->GetStreamName(ModelProject::ModelStream, static_cast<unsigned int>(GetModelNumber()));
    // The whole record first, in memory: nothing is written when it cannot
    // be made.
    std::ostringstream record(std::ios::out | std::ios::binary);
    record << GetUstream();
    if (!record.good())
        throw NCError(ExceptionMessage("Could not save the model."));
    // A source may write over the record in place: a new record that does
    // not reach it whole gives way to the record it replaces, or to none, so
    // that the project still reads the model back (a model without a record
    // reads back unfitted).
    const std::optional<std::string> previous = ReadStream(*pSource, strName);
    if (WriteStream(*pSource, strName, record.view()))
        return;
    if (!previous || !WriteStream(*pSource, strName, *previous))
        pSource->DeleteSource(strName);
    throw NCError(ExceptionMessage("Could not save the model."));
}
