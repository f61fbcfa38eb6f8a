#pragma once

#include <QString>
#include <QThread>

#include <memory>

class AppFunPort;

// Fetches the company's registration data on a thread of its own, with a client
// of its own, and hands the fields over one by one.
class CompanyInfoWorker : public QThread {
    Q_OBJECT
public:
    CompanyInfoWorker(std::unique_ptr<AppFunPort> client, QString companyCode, QObject *parent = nullptr);
    ~CompanyInfoWorker() override;

    // Starts the thread; false when the system could not start it.
    bool launch();

Q_SIGNALS:
    // Field index 0..10 of the company page and its new text.
    void fieldReady(int index, const QString &text);

protected:
    void run() override;

private:
    std::unique_ptr<AppFunPort> m_client;
    QString m_companyCode;
};
