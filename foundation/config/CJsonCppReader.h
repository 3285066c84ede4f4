#pragma once
// Owns a jsoncpp character reader made with the default settings. Used by
// one thread at a time.
#include <json/reader.h>

#include <memory>

class CJsonCppReader {
public:
    CJsonCppReader();
    virtual ~CJsonCppReader();
    CJsonCppReader(const CJsonCppReader&) = delete;
    CJsonCppReader& operator=(const CJsonCppReader&) = delete;

    virtual bool Init() { return true; }
    // Deletes the reader; GetReader is null afterwards.
    virtual bool Release();
    virtual void OnReaderCreated() {}
    Json::CharReader* GetReader() const { return m_reader.get(); }

private:
    Json::CharReaderBuilder m_builder;
    std::unique_ptr<Json::CharReader> m_reader;
};
