/*
 * Converts a failed automation member's database, packet or variant exception into one EOleError
 * prefixed with the member's name, and sends database detail texts only to the wording's log.
 */
#include "OleErrors.h"

#include "SqlDb.h"
#include "platform/SysUtils.h"
#include "platform/Variant.h"
#include "platform/data/DataPacket.h"

namespace zentar::appserver {

void RethrowAsOleError(std::string_view member, const OleErrorWording& wording)
{
    const std::string name(member);
    auto logDetail = [&](const ESqlError& e) {
        if (wording.log && !e.Detail().empty())
            wording.log(name + " failed: " + e.Detail());
    };
    try {
        // Rethrows the exception in flight so that the handlers below can sort it by type; any
        // other kind leaves this try unchanged.
        throw;
    } catch (const ESqlRefused& e) {
        logDetail(e);
        throw EOleError(name + ": " + e.Message());
    } catch (const ESqlError& e) {
        logDetail(e);
        throw EOleError(name + ": " + wording.databasePrefix + e.Message());
    } catch (const EPacketError& e) {
        throw EOleError(name + ": " + e.Message());
    } catch (const EVariantError& e) {
        throw EOleError(name + ": invalid argument: " + e.Message());
    }
}

}  // namespace zentar::appserver
