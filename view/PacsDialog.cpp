/*
 * Keeps a list of DICOMweb servers with their logins in an owner-only settings file, with the
 * secrets in the keyring when storing them there succeeds. It also drives a dialog that searches
 * one server for studies, lists a study's series the first time it is expanded and emits the
 * address of the series chosen. The fields feed currentServer, and search and listSeries hand
 * their network work to runInBackground, which runs it on worker_ and records the outcome in a
 * shared Pending. poll, on a 30 ms timer, picks that outcome up on the GUI thread and runs done_.
 * Only one background job exists at a time, and searched_ keeps the login the listed results came
 * from.
 */
#include "PacsDialog.h"

#include "LoginKeyring.h"
#include "Messages.h"

#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Item data roles: a top-level item holds its study UID in column 0 under studyRole, and a series
// child holds its series UID under seriesRole; openItem joins the two into the series address.
constexpr int studyRole = Qt::UserRole;
constexpr int seriesRole = Qt::UserRole + 1;
// The servers whose login the user lets travel over plain http.
constexpr const char* plainHttpKey = "plainHttpLogins";
// The address and user name last searched with (never a password or token: those are kept
// only with a saved server).
constexpr const char* lastAddressKey = "lastAddress";
constexpr const char* lastUserKey = "lastUser";

// A file of its own, so that its owner-only permissions guard the credentials alone.
QString serversFile() {
    // The same path is read by savedServers, showLastServer and acceptPlainHttpLogin, and is
    // written only through writeServersFile.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/DI_Browser/servers.conf";
}

QString displayDate(const std::string& date) {
    const QString text = QString::fromStdString(date);
    // Only an eight-character text is split, without checking it: 12345678 becomes 1234-56-78,
    // while an empty or partial date is shown as sent.
    return text.size() == 8 ? text.left(4) + "-" + text.mid(4, 2) + "-" + text.right(2) : text;
}

// A study date as typed, YYYYMMDD or YYYY-MM-DD, as the search sends it: empty for no bound,
// nothing when it is no day of the calendar (a server answers free text with HTTP 400).
std::optional<std::string> studyDate(const QString& typed) {
    // Every dash is removed, so both YYYY-MM-DD and YYYYMMDD reach the eight-character check; a
    // dash typed anywhere else is dropped as well.
    const QString date = typed.trimmed().remove('-');
    // A blank field is an open bound, which differs from nullopt, the value that rejects the
    // field.
    if (date.isEmpty()) return std::string();
    // The length is tested before QDate's validity, so a nine-digit text or a thirteenth month
    // both give nullopt.
    if (date.size() != 8 || !QDate::fromString(date, "yyyyMMdd").isValid()) return std::nullopt;
    return date.toStdString();
}

QString readable(const std::string& text) {
    // DICOM person names separate their components with '^'; each one becomes a space, and
    // trimming removes the gap that trailing empty components would leave.
    return QString::fromStdString(text).replace('^', ' ').trimmed();
}

// Writes the servers file through change, which may be the owner's alone.
void writeServersFile(const std::function<void(QSettings&)>& change) {
    const QString file = serversFile();
    const QString folder = QFileInfo(file).absolutePath();
    // The folder is created if it is missing and narrowed to owner-only before the file inside it
    // is written.
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        // The QSettings object is scoped so that it has synced and gone before the file's
        // permissions are set; a file created here becomes owner-only only after this block.
        QSettings settings(file, QSettings::IniFormat);
        change(settings);
        settings.sync();
    }
    // This runs after every write, so whatever file QSettings created or rewrote ends up readable
    // and writable by its owner alone.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

QList<PacsServer> savedServers() {
    QSettings settings(serversFile(), QSettings::IniFormat);
    QList<PacsServer> servers;
    // Entries are read in stored order, so index i here matches combo item i, which chooseServer
    // relies on.
    const int count = settings.beginReadArray("servers");
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        PacsServer server{settings.value("url").toString(), settings.value("user").toString(),
                          settings.value("password").toString(),
                          settings.value("token").toString()};
        // A server saved with keyring set has empty secrets in the file, so both are fetched by
        // its URL; a secret the keyring does not return becomes an empty string.
        if (settings.value("keyring").toBool()) {
            const std::string url = server.url.toStdString();
            for (auto [kind, secret] : {std::pair(LoginSecret::password, &server.password),
                                        std::pair(LoginSecret::token, &server.token)})
                *secret = QString::fromStdString(readFromKeyring(url, kind).value_or(""));
        }
        servers.push_back(server);
    }
    settings.endArray();
    return servers;
}

// The secrets go to the desktop's keyring where one runs, else into the file.
void saveServers(const QList<PacsServer>& servers) {
    writeServersFile([&](QSettings& settings) {
        // The whole list is written as one array in the given order, which is the order
        // savedServers returns.
        settings.beginWriteArray("servers", static_cast<int>(servers.size()));
        for (int i = 0; i < servers.size(); ++i) {
            const PacsServer& server = servers[i];
            const std::string url = server.url.toStdString();
            // The keyring counts only if both secrets store there. Because && stops early, the
            // token is not tried once the password fails, and the file then holds both.
            const bool inKeyring =
                storeInKeyring(url, LoginSecret::password, server.password.toStdString()) &&
                storeInKeyring(url, LoginSecret::token, server.token.toStdString());
            settings.setArrayIndex(i);
            settings.setValue("url", server.url);
            settings.setValue("user", server.user);
            settings.setValue("keyring", inKeyring);
            // The file copies are blanked when the keyring holds the secrets, so a secret from an
            // earlier save does not stay in the file.
            settings.setValue("password", inKeyring ? QString() : server.password);
            settings.setValue("token", inKeyring ? QString() : server.token);
        }
        settings.endArray();
    });
}

ServerSettings serverSettingsFor(const QString& address) {
    ServerSettings settings;
    const auto parsed = parseSeriesUrl(address.toStdString());
    // A full series address is cut down to its root; an address that parseSeriesUrl does not parse
    // is used whole.
    settings.url = parsed ? parsed->root : address.toStdString();
    // matched is the length of the longest root accepted so far, so with saved roots R and R/b, an
    // address under R/b takes R/b's login whatever order the two are saved in.
    std::size_t matched = 0;
    for (const PacsServer& server : savedServers()) {
        QString root = server.url;
        while (root.endsWith('/')) root.chop(1);
        // Requiring '/' after the root keeps a root from matching an address that only shares its
        // prefix, such as root …/dicom against …/dicom-web. Empty roots are skipped.
        if (root.isEmpty() || !(address == root || address.startsWith(root + "/")) ||
            static_cast<std::size_t>(root.size()) <= matched)
            continue;
        matched = static_cast<std::size_t>(root.size());
        settings.user = server.user.toStdString();
        settings.password = server.password.toStdString();
        settings.token = server.token.toStdString();
    }
    return settings;
}

bool acceptPlainHttpLogin(ServerSettings& server) {
    if (!sendsLoginInTheClear(server)) return true;
    // Acceptance is recorded per server name and compared without regard to case.
    const QString name = QString::fromStdString(serverName(server.url));
    QStringList accepted =
        QSettings(serversFile(), QSettings::IniFormat).value(plainHttpKey).toStringList();
    if (!accepted.contains(name, Qt::CaseInsensitive)) {
        // Declining returns false and records nothing, so the question comes again at the next
        // search.
        if (!askOkAbort("The login for " + name.toStdString() +
                        " would travel unencrypted over plain http, readable by anyone on the "
                        "network in between (use https where the server offers it). Send it to "
                        "this server, now and from now on?"))
            return false;
        accepted.push_back(name);
        // Only the acceptance list is written; the server array in the same file is left as it
        // was.
        writeServersFile([&](QSettings& settings) { settings.setValue(plainHttpKey, accepted); });
    }
    // The flag is set both for a server just accepted and for one accepted earlier; true without
    // the flag means no login goes in the clear.
    server.plainHttpLoginAccepted = true;
    return true;
}

std::string plainHttpLoginKept(const ServerSettings& server) {
    return "Nothing was asked of " + serverName(server.url) +
           ": its login is not sent over plain http";
}

// What a search on its thread leaves for the window: the work runs there, done runs here.
struct PacsDialog::Pending {
    // The work reads cancel without the lock, while the worker writes finished and error and poll
    // reads them, both only under mutex.
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    bool finished = false;
    QString error;
};

PacsDialog::PacsDialog(QWidget* parent)
    : QDialog(parent), servers_(new QComboBox(this)), url_(new QLineEdit(this)),
      user_(new QLineEdit(this)), password_(new QLineEdit(this)), token_(new QLineEdit(this)),
      patientName_(new QLineEdit(this)), patientId_(new QLineEdit(this)),
      dateFrom_(new QLineEdit(this)), dateTo_(new QLineEdit(this)), modality_(new QLineEdit(this)),
      accession_(new QLineEdit(this)), results_(new QTreeWidget(this)), status_(new QLabel(this)),
      poll_(new QTimer(this)) {
    setObjectName("PacsDialog");
    setWindowTitle("Open from server");
    const std::pair<QWidget*, const char*> names[] = {
        {servers_, "comboServers"},    {url_, "editServerUrl"},
        {user_, "editUser"},           {password_, "editPassword"},
        {token_, "editToken"},         {patientName_, "editPatientName"},
        {patientId_, "editPatientId"}, {dateFrom_, "editDateFrom"},
        {dateTo_, "editDateTo"},       {modality_, "editModality"},
        {accession_, "editAccession"}, {results_, "treeResults"},
        {status_, "lblSearchStatus"}};
    for (const auto& [widget, name] : names) widget->setObjectName(name);
    password_->setEchoMode(QLineEdit::Password);
    token_->setEchoMode(QLineEdit::Password);
    url_->setPlaceholderText("http://host:8042/dicom-web");
    patientName_->setPlaceholderText("DOE* (wildcards * and ?)");
    dateFrom_->setPlaceholderText("YYYYMMDD");
    dateTo_->setPlaceholderText("YYYYMMDD");
    modality_->setPlaceholderText("CT, MR, ...");
    // The combo lists the saved servers in file order with "New server" last; chooseServer and
    // showLastServer rely on that last index.
    for (const PacsServer& server : savedServers()) servers_->addItem(server.url);
    servers_->addItem("New server");

    auto* saveButton = new QPushButton("Save server", this);
    saveButton->setObjectName("btnSaveServer");
    auto* server = new QFormLayout;
    server->addRow("Server", servers_);
    server->addRow("Address", url_);
    auto* login = new QHBoxLayout;
    login->addWidget(new QLabel("User", this));
    login->addWidget(user_);
    login->addWidget(new QLabel("Password", this));
    login->addWidget(password_);
    login->addWidget(new QLabel("or token", this));
    login->addWidget(token_);
    login->addWidget(saveButton);
    server->addRow(login);

    auto* searchButton = new QPushButton("Search", this);
    searchButton->setObjectName("btnSearch");
    searchButton->setDefault(true);
    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel("Patient name", this), 0, 0);
    fields->addWidget(patientName_, 0, 1);
    fields->addWidget(new QLabel("Patient ID", this), 0, 2);
    fields->addWidget(patientId_, 0, 3);
    fields->addWidget(new QLabel("Accession", this), 0, 4);
    fields->addWidget(accession_, 0, 5);
    fields->addWidget(new QLabel("Study date from", this), 1, 0);
    fields->addWidget(dateFrom_, 1, 1);
    fields->addWidget(new QLabel("to", this), 1, 2);
    fields->addWidget(dateTo_, 1, 3);
    fields->addWidget(new QLabel("Modality", this), 1, 4);
    fields->addWidget(modality_, 1, 5);
    fields->addWidget(searchButton, 1, 6);

    results_->setHeaderLabels({"Patient / series", "Patient ID", "Date", "Description", "Modality",
                               "Accession", "Images"});
    results_->setRootIsDecorated(true);
    results_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    status_->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(server);
    layout->addLayout(fields);
    layout->addWidget(results_, 1);
    layout->addWidget(status_);
    layout->addWidget(buttons);
    resize(900, 560);

    // This is connected after the items are added, so filling the combo loads no server;
    // showLastServer loads one explicitly.
    connect(servers_, &QComboBox::currentIndexChanged, this, &PacsDialog::chooseServer);
    connect(saveButton, &QPushButton::clicked, this, &PacsDialog::saveServer);
    connect(searchButton, &QPushButton::clicked, this, &PacsDialog::search);
    connect(results_, &QTreeWidget::itemExpanded, this, &PacsDialog::listSeries);
    connect(results_, &QTreeWidget::itemDoubleClicked, this, &PacsDialog::openItem);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // While a job runs, poll checks it every 30 ms; runInBackground starts the timer and poll
    // stops it.
    poll_->setInterval(30);
    connect(poll_, &QTimer::timeout, this, &PacsDialog::poll);
    showLastServer();
}

// A search still running is cancelled, which ends it within a second.
PacsDialog::~PacsDialog() {
    // cancel lets the work stop early, and join then waits for the thread in any case, so no
    // worker is left running after the dialog is gone.
    if (pending_) pending_->cancel = true;
    if (worker_.joinable()) worker_.join();
}

void PacsDialog::chooseServer(int index) {
    // The file is re-read on each choice, so the secrets come fresh from the keyring or the file.
    const QList<PacsServer> saved = savedServers();
    // Any index outside the saved list, such as the trailing "New server" entry, clears all four
    // fields.
    const PacsServer server = index >= 0 && index < saved.size() ? saved[index] : PacsServer{};
    url_->setText(server.url);
    user_->setText(server.user);
    password_->setText(server.password);
    token_->setText(server.token);
}

// The server last searched: a saved one with its secrets, unless another user was typed for it;
// another address with the user typed, and no secret.
void PacsDialog::showLastServer() {
    const QSettings settings(serversFile(), QSettings::IniFormat);
    const QString address = settings.value(lastAddressKey).toString();
    // With no address remembered, saved is 0, the first saved server if there is one; findText
    // gives -1 for an address that is not listed.
    const int saved = address.isEmpty() ? 0 : servers_->findText(address, Qt::MatchExactly);
    // The last index is "New server", so it never counts as saved.
    const bool isSaved = saved >= 0 && saved < servers_->count() - 1;
    {
        // Signals are blocked so that chooseServer runs exactly once, just below, whether or not
        // the index changes.
        const QSignalBlocker quiet(servers_);
        servers_->setCurrentIndex(isSaved ? saved : servers_->count() - 1);
    }
    chooseServer(servers_->currentIndex());
    if (address.isEmpty()) return;
    const QString user = settings.value(lastUserKey).toString();
    if (!isSaved) url_->setText(address);
    // Another user than the saved one means the saved secrets are not that user's, so they are
    // cleared; for an unsaved address the fields are already empty.
    if (user_->text() != user) {
        user_->setText(user);
        password_->clear();
        token_->clear();
    }
}

void PacsDialog::saveServer() {
    // currentServer trims the address and drops closing slashes, so the same server typed with or
    // without a slash replaces its entry instead of adding another.
    const QString url = QString::fromStdString(currentServer().url);
    if (!looksLikeUrl(url.toStdString())) {
        showStatus("The address must begin with http:// or https://");
        return;
    }
    QList<PacsServer> saved = savedServers();
    const PacsServer server{url, user_->text(), password_->text(), token_->text()};
    // URLs are matched exactly, so a difference in case gives a second entry.
    auto same = std::find_if(saved.begin(), saved.end(),
                             [&](const PacsServer& each) { return each.url == url; });
    if (same != saved.end())
        *same = server;
    else
        saved.push_back(server);
    saveServers(saved);
    // The rebuild runs with signals blocked, so chooseServer does not reload and overwrite the
    // fields just saved.
    const QSignalBlocker quiet(servers_);
    servers_->clear();
    for (const PacsServer& each : saved) servers_->addItem(each.url);
    servers_->addItem("New server");
    // findText finds the URL because it was just put in the list.
    servers_->setCurrentIndex(servers_->findText(url));
    showStatus("Saved " + QString::fromStdString(serverName(url.toStdString())));
}

// The address and user name go into the settings file, for the dialog to show them next time.
void PacsDialog::rememberServer(const ServerSettings& server) {
    // search calls this before its date checks, so even a search rejected for its dates records
    // the address and user.
    writeServersFile([&](QSettings& settings) {
        settings.setValue(lastAddressKey, QString::fromStdString(server.url));
        settings.setValue(lastUserKey, QString::fromStdString(server.user));
    });
}

// The address as saved: trimmed, without a closing slash.
ServerSettings PacsDialog::currentServer() const {
    ServerSettings settings;
    QString url = url_->text().trimmed();
    while (url.endsWith('/')) url.chop(1);
    settings.url = url.toStdString();
    settings.user = user_->text().toStdString();
    settings.password = password_->text().toStdString();
    settings.token = token_->text().toStdString();
    return settings;
}

void PacsDialog::showStatus(const QString& text) {
    status_->setText(text);
}

// One search at a time: a new one waits for the last to end.
void PacsDialog::runInBackground(std::function<void(const std::atomic<bool>*)> work,
                                 std::function<void()> done) {
    // A call made while a job is pending is dropped, not queued: its work and done never run.
    if (pending_) return;
    // pending_ is cleared only after the worker has marked itself finished, so this join returns
    // almost at once.
    if (worker_.joinable()) worker_.join(); // the last one, finished
    // The thread holds its own shared copy, so the Pending lives until both the thread and
    // pending_ let go of it.
    auto pending = std::make_shared<Pending>();
    pending_ = pending;
    done_ = std::move(done);
    worker_ = std::thread([pending, work = std::move(work)] {
        QString error;
        // An exception's what() becomes the error text, which poll shows in place of running done.
        try {
            work(&pending->cancel);
        } catch (const std::exception& failure) {
            error = QString::fromStdString(failure.what());
        }
        // error and finished are set together under the lock, so poll never sees finished while
        // the error is still unwritten.
        const std::lock_guard lock(pending->mutex);
        pending->error = error;
        pending->finished = true;
    });
    poll_->start();
}

void PacsDialog::poll() {
    if (!pending_) return;
    QString error;
    {
        const std::lock_guard lock(pending_->mutex);
        if (!pending_->finished) return;
        error = pending_->error;
    }
    // pending_ is reset before done_ runs, so the next job can start from within done_ or from any
    // later click.
    pending_.reset();
    poll_->stop();
    // On failure done_ does not run; the status shows the exception's text, and a search's list
    // stays empty.
    if (!error.isEmpty()) {
        showStatus(error);
        return;
    }
    done_();
}

// The results of the last search go as a new one begins, so that none stays listed beside
// criteria it does not match or after a search that failed.
void PacsDialog::search() {
    if (pending_) return; // one at a time
    // The list is cleared before any check, so even a search that is rejected empties it.
    results_->clear();
    ServerSettings server = currentServer();
    if (!looksLikeUrl(server.url)) {
        showStatus("The address must begin with http:// or https://");
        return;
    }
    rememberServer(server);
    StudyQuery query;
    // Each date field is checked in turn; the first invalid one takes the focus and stops the
    // search.
    for (auto [field, date] :
         {std::pair(dateFrom_, &query.dateFrom), std::pair(dateTo_, &query.dateTo)}) {
        const std::optional<std::string> typed = studyDate(field->text());
        if (!typed) {
            showStatus("Not a study date: " + field->text().trimmed() +
                       " (write it as YYYY-MM-DD or YYYYMMDD)");
            field->setFocus();
            return;
        }
        *date = *typed;
    }
    // YYYYMMDD texts compare as strings in date order; an open bound is never compared.
    if (!query.dateFrom.empty() && !query.dateTo.empty() && query.dateFrom > query.dateTo) {
        showStatus("The study dates run backwards: the first must not be after the second");
        dateFrom_->setFocus();
        return;
    }
    // The plain-http question comes after the local checks, so a mistyped date never asks it.
    if (!acceptPlainHttpLogin(server)) {
        showStatus(QString::fromStdString(plainHttpLoginKept(server)));
        return;
    }
    query.patientName = patientName_->text().trimmed().toStdString();
    query.patientId = patientId_->text().trimmed().toStdString();
    query.modality = modality_->text().trimmed().toUpper().toStdString();
    query.accession = accession_->text().trimmed().toStdString();
    // The worker fills this vector and done reads it; the write happens before finished is set
    // under the lock, so done sees the whole result.
    auto studies = std::make_shared<std::vector<StudyRecord>>();
    showStatus("Searching " + QString::fromStdString(serverName(server.url)) + "...");
    runInBackground(
        [server, query, studies](const std::atomic<bool>* cancel) {
            *studies = DicomWebClient(server, cancel).searchStudies(query);
        },
        [this, server, studies] {
            // searched_ takes the client's settings, so later series lookups and the opened
            // address use the server and login this list came from, even if the fields change.
            searched_ = DicomWebClient(server).settings();
            results_->clear();
            for (const StudyRecord& study : *studies) {
                auto* item = new QTreeWidgetItem(
                    results_,
                    {readable(study.patientName), QString::fromStdString(study.patientId),
                     displayDate(study.studyDate), QString::fromStdString(study.description),
                     QString::fromStdString(study.modalities).replace('\\', ' '),
                     QString::fromStdString(study.accession),
                     study.instanceCount > 0 ? QString::number(study.instanceCount) : QString()});
                item->setData(0, studyRole, QString::fromStdString(study.studyUid));
                // ShowIndicator gives each study an expand arrow before its series are known;
                // expanding it calls listSeries.
                item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
            }
            // The noun follows the count: one study, otherwise studies.
            showStatus(QString("%1 %2 found on %3")
                           .arg(studies->size())
                           .arg(studies->size() == 1 ? "study" : "studies")
                           .arg(QString::fromStdString(serverName(searched_.url))));
        });
}

// A study's series are asked for when it is first opened.
void PacsDialog::listSeries(QTreeWidgetItem* study) {
    // Only top-level studies without children are fetched, so one study is asked once, except a
    // study whose series came back empty, which is asked again on each expand.
    if (study->parent() != nullptr || study->childCount() > 0) return;
    // The server and login the study came from, whatever the fields hold now.
    const ServerSettings server = searched_;
    const std::string studyUid = study->data(0, studyRole).toString().toStdString();
    auto series = std::make_shared<std::vector<SeriesRecord>>();
    const QString studyKey = QString::fromStdString(studyUid);
    // While another job runs, this request is dropped and the study stays empty until it is
    // expanded again.
    runInBackground(
        [server, studyUid, series](const std::atomic<bool>* cancel) {
            *series = DicomWebClient(server, cancel).searchSeries(studyUid);
        },
        [this, studyKey, series] {
            // No item pointer is kept across the thread, because a new search may clear the tree;
            // the study is found again by its UID among the top-level items, and nothing is added
            // if it is gone.
            const auto found = results_->findItems("*", Qt::MatchWildcard);
            for (QTreeWidgetItem* study : found) {
                if (study->data(0, studyRole).toString() != studyKey) continue;
                for (const SeriesRecord& each : *series) {
                    auto* item = new QTreeWidgetItem(
                        study, {each.number > 0 ? QString("Series %1").arg(each.number)
                                                : QString("Series"),
                                QString(), QString(), QString::fromStdString(each.description),
                                QString::fromStdString(each.modality), QString(),
                                QString::number(each.instanceCount)});
                    item->setData(0, seriesRole, QString::fromStdString(each.seriesUid));
                }
                // A study that came back with no series loses its arrow.
                study->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
            }
            showStatus(QString("%1 series of the study").arg(series->size()));
        });
}

void PacsDialog::openItem(QTreeWidgetItem* item) {
    if (item->parent() == nullptr) return; // a study opens its series list
    // The address is searched_'s root followed by /studies/, the parent's study UID, /series/ and
    // the series UID.
    const QString address = QString::fromStdString(searched_.url) + "/studies/" +
                            item->parent()->data(0, studyRole).toString() + "/series/" +
                            item->data(0, seriesRole).toString();
    emit seriesChosen(address, searched_);
    // The dialog closes only after the signal has been emitted.
    accept();
}
