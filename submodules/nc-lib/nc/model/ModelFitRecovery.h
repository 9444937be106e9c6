// What the component fitting of every one-component-at-a-time model does
// when a step fails: read the model back from its stored stream (or clear it
// and reload its workset when it was never stored), and report the error to
// the calling thread's user-message sink.
#pragma once

class NCError;
class NCProgress;
class OnionModel;

namespace ModelFitRecovery
{
// Restores the model from the project's stream of its number; without a
// stream, clears the model and reloads its workset data. NCError with
// szFailure (a translatable text) when the stream cannot be read.
void Restore(OnionModel& rModel, const char* szFailure);

// Hides the progress (when given) and reports e: level 0 as information,
// any other level as a fatal error, captioned szCaption (translated in the
// context "Dialog caption", the fatal error's in szFatalContext).
void Report(const NCError& e, NCProgress* pProgress, const char* szCaption, const char* szFatalContext);

// The captions of the PCA fit ("Calculating Next Component", fatal errors
// in the context "Dialog Caption") and of the PLS and OPLS fits
// ("Calculating next component", "Dialog caption" for both).
inline void ReportPCA(const NCError& e, NCProgress* pProgress)
{
    Report(e, pProgress, "Calculating Next Component", "Dialog Caption");
}
inline void ReportPLS(const NCError& e, NCProgress* pProgress)
{
    Report(e, pProgress, "Calculating next component", "Dialog caption");
}
} // namespace ModelFitRecovery
