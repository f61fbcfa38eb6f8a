/*
 * Builds and owns the console's long-lived windows over one application context, and decides what
 * each sign-in does. The login window is made at once; prepareWindows opens the data module and,
 * only when that succeeds, fills the context and makes the chat window, both pickers and the
 * options window. A sign-in either resumes the existing desk or, through openConsole, replaces the
 * desk and console window with new ones. The destructor tears them down in reverse order of use.
 */
#include "console/app/ConsoleAssembly.h"

#include "console/app/ConsoleStartup.h"
#include "console/chat/ChatWindow.h"
#include "console/chat/PrestoredPicker.h"
#include "console/data/DataModule.h"
#include "console/data/QorvImports.h"
#include "console/desk/AgentDesk.h"
#include "console/options/PersonalOptionsWindow.h"
#include "console/session/AppContext.h"
#include "console/session/LoginWindow.h"
#include "console/session/SessionKeeper.h"
#include "console/window/ConsoleWindow.h"

#include "widgets/WidgetHelpers.h"

ConsoleAssembly::ConsoleAssembly(AppContext &context)
    : m_ctx(context) {
    m_login = std::make_unique<LoginWindow>(m_ctx);

    // After a successful login the console window is the agent's workplace for
    // the rest of the run.
    m_login->onLoggedIn = [this](LoginWindow *) { signedIn(); };
}

bool ConsoleAssembly::ready() {
    prepareWindows();
    return m_dm != nullptr;
}

DataModule &ConsoleAssembly::data() {
    prepareWindows();
    return *m_dm;
}

void ConsoleAssembly::prepareWindows() {
    // Gets a result at most once: after the windows exist, or after the database has failed, later
    // calls do nothing, so a failed open is not tried again.
    if (m_chat || m_dataFailed)
        return;
    m_dm = openDataModule(*m_ctx.prompter);
    if (!m_dm) {
        m_dataFailed = true;
        return;
    }
    // The context points at the module only once it has opened, and the windows below are then
    // made over the filled context.
    m_ctx.dm = m_dm.get();
    m_ctx.qorv = &qorvImports();
    m_chat = std::make_unique<ChatWindow>(m_ctx);
    m_messagePicker = std::make_unique<PrestoredPicker>(m_ctx, *m_chat, PrestoredKind::Messages);
    m_pagePicker = std::make_unique<PrestoredPicker>(m_ctx, *m_chat, PrestoredKind::Pages);
    m_options = std::make_unique<PersonalOptionsWindow>(m_ctx);
}

ChatWindow &ConsoleAssembly::chat() {
    prepareWindows();
    return *m_chat;
}

PersonalOptionsWindow &ConsoleAssembly::options() {
    prepareWindows();
    return *m_options;
}

void ConsoleAssembly::signedIn() {
    const SignInValues &values = m_login->flow().signInValues();
    // The day is resumed only when all of these hold: a desk and a console window exist, the
    // desk's keeper was refused, and the session is the desk's own agent. Any other sign-in, the
    // first one included, builds a fresh console.
    if (m_desk && m_console && m_desk->keeper().refused() && m_desk->signedInAs(m_ctx.session)) {
        m_desk->signedInAgain(values);
        return;
    }
    openConsole();
    m_desk->keepSignIn(values);
}

void ConsoleAssembly::askToSignInAgain(const QString &reason) {
    // Said by a reply, not by the agent: the keyboard stays where he is.
    m_login->showReason(reason);
    showUnasked(m_login.get());
}

ConsoleWindow &ConsoleAssembly::openConsole() {
    prepareWindows();
    // The chat window lets go of the old desk before it is destroyed, and the console window goes
    // before the desk it was built on.
    m_chat->setDesk(nullptr);
    m_console.reset();
    m_desk.reset();
    DeskContext desk;
    desk.services = m_ctx.services;
    desk.session = &m_ctx.session;
    desk.clock = m_ctx.clock;
    desk.sound = m_ctx.sound;
    desk.mailInsert = m_ctx.dm ? m_ctx.dm->mailInsert : nullptr;
    m_desk = std::make_unique<AgentDesk>(desk, m_chat->dispatcher());
    m_chat->setDesk(m_desk.get());
    QObject::connect(m_desk.get(), &AgentDesk::signInNeeded, m_login.get(),
                     [this](const QString &reason) { askToSignInAgain(reason); });
    m_console = std::make_unique<ConsoleWindow>(m_ctx, *m_chat, *m_desk, m_options.get());
    if (showConsole)
        showConsole(*m_console);
    return *m_console;
}

ConsoleAssembly::~ConsoleAssembly() {
    // The console window first: it uses the chat window and the data module.
    if (m_chat)
        m_chat->setDesk(nullptr);
    m_console.reset();
    m_desk.reset();
    m_options.reset();
    m_pagePicker.reset();
    m_messagePicker.reset();
    if (m_ctx.dm == m_dm.get())
        m_ctx.dm = nullptr;
    m_dm.reset();
    m_chat.reset();
    m_login.reset();
}
