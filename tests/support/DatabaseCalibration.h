#pragma once
// The identity calibration with job logging on, into a real production
// database: a print's record is begun and ended as the ink calibration's is.

#include <string_view>

#include "halftone/IdentityCalibration.h"
#include "proddb/ProduceDB.h"

namespace orv::test {

class DatabaseCalibration : public CIdentityCalibration {
public:
    explicit DatabaseCalibration(CProduceDB& db) : m_db(db) {}
    bool IsLoggingOn() const override { return true; }
    CAdoConnection* Database() override { return &m_db.m_connection; }
    void BeginPrintRecord(int materialId, std::string_view printNo, int operatorId) override {
        m_db.BeginPrintRecord(materialId, printNo, operatorId);
    }
    int EndPrintRecord(double area, std::string_view files, std::string_view mode,
                       int reason) override {
        return m_db.EndPrintRecord(area, files, mode, nullptr, reason, 0);
    }

private:
    CProduceDB& m_db;
};

}  // namespace orv::test
