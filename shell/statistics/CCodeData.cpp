/*
 * Attaches the collected details to the record just before serialising it.
 */
#include "shell/statistics/CCodeData.h"

std::string CCodeData::ToString() {
    SetObject(L"ext_data", m_ext);
    return CjJsonCpp::ToString();
}
