/*
 * Rethrows the exception in flight and lets a ladder of handlers choose the prefix, so a catch-all
 * can report a type it does not know.
 */
#include "nc/util/lippincott.h"

#include <exception>
#include <locale>
#include <stdexcept>

#include "nc/util/NCError.h"

std::string lippincott()
{
    const std::exception_ptr p = std::current_exception();
    if (!p)
        return "Unexpected error, no active exception";
    try {
        // Handlers go from derived to base: with NCError first, an NCInternalError would get the
        // wrong prefix.
        try {
            std::rethrow_exception(p);
        } catch (const NCInternalError& e) {
            return "NCInternalError: " + e.Why(std::locale());
        } catch (const NCError& e) {
            return "NCError: " + e.Why(std::locale());
        } catch (const Exception& e) {
            return "Exception: " + e.Why(std::locale());
        } catch (const std::runtime_error& e) {
            return std::string("std::runtime_error: ") + e.what();
        } catch (const std::exception& e) {
            return std::string("std::exception: ") + e.what();
        } catch (...) {
            return "Unknown Exception";
        }
    } catch (...) {
        return "Unknown Exception 2";
    }
}
