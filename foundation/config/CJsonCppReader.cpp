/*
 * Creates the reader at construction; Release or the destructor deletes it, and Init makes no new
 * one.
 */
#include "foundation/config/CJsonCppReader.h"

CJsonCppReader::CJsonCppReader() : m_reader(m_builder.newCharReader()) { OnReaderCreated(); }

CJsonCppReader::~CJsonCppReader() { CJsonCppReader::Release(); }

bool CJsonCppReader::Release() {
    m_reader.reset();
    return true;
}
