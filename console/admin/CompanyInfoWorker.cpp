#include "console/admin/CompanyInfoWorker.h"

#include "contract/ListSplit.h"
#include "contract/Ports.h"

CompanyInfoWorker::CompanyInfoWorker(std::unique_ptr<AppFunPort> client, QString companyCode, QObject *parent)
    : QThread(parent)
    , m_client(std::move(client))
    , m_companyCode(std::move(companyCode)) {}

CompanyInfoWorker::~CompanyInfoWorker() {
    // A call still on its way is ended, so the window closing does not wait.
    if (m_client)
        m_client->abortCall();
    wait();
}

bool CompanyInfoWorker::launch() {
    start();
    // A thread that could not be created is neither running nor finished.
    return isRunning() || isFinished();
}

void CompanyInfoWorker::run() {
    try {
        if (!m_client)
            return;
        const QStringList items = splitList(m_client->GetCompany(m_companyCode), QLatin1Char(','));
        // Fields are filled in order; a short reply fills those it has and ends.
        for (int i = 0; i < 11 && i < items.size(); ++i)
            Q_EMIT fieldReady(i, items[i]);
    } catch (const std::exception &) {
        // The worker ends without a message; the fields keep their text.
    }
}
