// Validators for names and values typed or imported by users. A refusal is a
// false result and a translated message kept by the validator.
#pragma once

#include <string>

class DorvanFilterValidator
{
public:
    explicit DorvanFilterValidator(const char* text = nullptr);
    virtual ~DorvanFilterValidator() = default;

    // Checks text and keeps the message of a refusal.
    virtual bool IsValid(const char* text);
    // The check for text being typed; the flag is not consulted.
    virtual bool IsValidInput(const char* text, bool bFinal);
    // The kept message, or the translation of "The string is valid.".
    virtual std::string GetErrorMessage() const;
    virtual std::string GetAllIllegalChars() const;

protected:
    // Empty or blank text, then the illegal characters.
    bool CheckBase(const char* text);
    bool Refuse(std::string message);
    // Control characters 1-31 (tab allowed or not).
    bool CheckControls(const char* text, bool allowTab);

    std::string mstrIllegalChars;
    std::string mstrErrorMessage;
    std::string mstrFieldName;
    std::string mstrInitialText;
};

// Refuses ? * = \ $ and the control characters 1-31 except tab.
class MaxStringValidator : public DorvanFilterValidator
{
public:
    explicit MaxStringValidator(const char* text = nullptr);
    bool IsValid(const char* text) override;
    std::string GetAllIllegalChars() const override;
};

// Observation identifiers: only $ and control characters are refused.
class NCObservationNameValidator : public MaxStringValidator
{
public:
    explicit NCObservationNameValidator(const char* text = nullptr);
};

// Variable identifiers: only $ and control characters are refused.
class NCVariableNameValidator : public MaxStringValidator
{
public:
    explicit NCVariableNameValidator(const char* text = nullptr);
};

// Refuses \ / : * " ? < > |.
class FileNameValidator : public DorvanFilterValidator
{
public:
    explicit FileNameValidator(const char* text = nullptr);
};

// A real number with either decimal separator.
class FloatValidator : public DorvanFilterValidator
{
public:
    explicit FloatValidator(const char* text = nullptr);
    bool IsValid(const char* text) override;
    // Accepts a lone sign while typing, and refuses the separator that the
    // C library's locale does not use.
    bool IsValidInput(const char* text, bool bFinal) override;
};

// The stricter variable-name rule: ~ * ? \ = [ ] $ and every control character.
class PelorinVariableNameValidator : public DorvanFilterValidator
{
public:
    explicit PelorinVariableNameValidator(const char* text = nullptr);
    bool IsValid(const char* text) override;
};
