/*
 * Runs the GPS settings dialog. The constructor wires the buttons and popups, then calls
 * viewDidLoad, which fills the popups from the live connection and the saved settings, reads the
 * own ship's colour and starts a one-second CTimer that refreshes the status. A chosen connection
 * type is switched at once, with m_settingUp set until a pushed progress callback clears it.
 * Vector and colour choices wait in members until onDone writes them to the global settings and
 * saves. Done and Cancel both go through End, which detaches before destroying the dialog.
 */
#include "app/settings/gps_settings.h"

#include "foundation/dialogs/DialogCallback.h"
#include "foundation/dialogs/DialogPorts.h"
#include "foundation/dialogs/DialogViews.h"
#include "foundation/events/Clock.h"
#include "foundation/settings/PersistantData.h"
#include "instruments/DataConnection.h"
#include "instruments/connections/ConnectionRegistry.h"
#include "instruments/connections/NMEASimulation.h"
#include "mapview/ownship/OverlayGPSPosition.h"
#include "mapview/ownship/OverlayMovingTarget.h"
#include "ui_gps_settings.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <filesystem>

namespace {

// The own ship's settings object (saved as "COverlayGPSPosition").
void MarkOwnShipSettingsModified()
{
    // Walks the whole list of settings objects and flags every one with that name; nothing happens
    // if none is registered.
    for (PersistantData* data = PersistantData::First(); data; data = data->Next())
        if (data->GetName() == "COverlayGPSPosition")
            data->SetModified();
}

} // namespace

gps_settings::gps_settings(QWidget* parent)
    : UIViewControllerWithDialog(parent), m_ui(std::make_unique<Ui::gps_settings>())
{
    // Must come first: it creates the widgets that the connects below and viewDidLoad reach
    // through m_ui.
    m_ui->setupUi(this);
    ShowLiterally(m_ui->status_label); // names devices and the simulation's file
    connect(m_ui->done, &QPushButton::clicked, this, &gps_settings::onDone);
    connect(m_ui->cancel, &QPushButton::clicked, this, &gps_settings::onCancel);
    connect(m_ui->color_square, &QPushButton::clicked, this, &gps_settings::onColorSquare);
    // Only the user's choices act, never the filling of the popups.
    connect(m_ui->connection_popup, &QComboBox::activated, this,
            [this](int index) { onSelectedConnectionType(m_ui->connection_popup->itemText(index)); });
    connect(m_ui->vector_popup, &QComboBox::activated, this, &gps_settings::onSelectedVectorTime);
    // Runs after the connects, but filling the popups emits no activated signal, so nothing is
    // applied here.
    viewDidLoad();
}

gps_settings::~gps_settings()
{
    // Also covers destruction without Done or Cancel, so no later tick reaches a destroyed dialog.
    Detach();
}

int gps_settings::VectorTagFor(bool showVector, float minutes)
{
    if (!showVector)
        return 0;
    // Example: 7 minutes fails 60, 30, 20 and 10, and 5 passes; 0.995 passes 1 because 1 - 0.01 =
    // 0.99; 0.5 gives 0.
    for (int tag : {60, 30, 20, 10, 5, 1})
        if (minutes >= tag - 0.01f)
            return tag;
    return 0;
}

std::string gps_settings::StatusText(const CDataConnection* connection, bool settingUp, bool delivers)
{
    // m_settingUp is checked before the connection's own text, so a stale message from the old
    // connection is not shown during a switch.
    if (!connection || connection->m_typeId == kConnectionNone || settingUp)
        return "Not connected";
    // The connection states only its failures: a working one says so here.
    if (!connection->m_statusText.empty())
        return connection->m_statusText;
    return delivers ? "Receiving position fixes" : "Connected, waiting for a position fix";
}

bool gps_settings::Delivers(const CDataConnection* connection)
{
    // The connection's own record of fixes: a new connection has none of the
    // fixes of the one before, and a slow receiver's gaps do not count as lost.
    return connection && connection->FixPace().IsReceiving(GetClockTime());
}

void gps_settings::ShowStatus(const CDataConnection* connection)
{
    std::string text = StatusText(connection, m_settingUp, Delivers(connection));
    // The simulation's file is named where it is chosen.
    if (connection && !m_settingUp && connection->m_simulated &&
        !CNMEASimulation::Settings().filename.empty())
        text += " (" + std::filesystem::path(CNMEASimulation::Settings().filename).filename().string() + ")";
    m_ui->status_label->setText(QString::fromStdString(text));
}

void gps_settings::viewDidLoad()
{
    CDataConnection* connection = GetGPSConnection();
    ShowStatus(connection);
    // Without a live connection, the saved type is selected; if no type matches, the popup stays
    // on its first item.
    const int32_t current =
        connection ? connection->m_typeId : CDataConnection::Settings().gps_connection_type;
    for (CConnectionType* type = CConnectionType::First(); type; type = type->m_next) {
        m_ui->connection_popup->addItem(QString::fromUtf8(type->m_name));
        if (type->m_id == current)
            m_ui->connection_popup->setCurrentIndex(m_ui->connection_popup->count() - 1);
    }
    const CMovingTargetSettings& settings = CMovingTargetSettings::Global();
    for (int tag : kVectorTags)
        m_ui->vector_popup->addItem(tag == 0   ? QString("Off")
                                    : tag == 1 ? QString("1 minute")
                                               : QString("%1 minutes").arg(tag),
                                    tag);
    // VectorTagFor only returns values from kVectorTags, so findData always finds an item here.
    m_ui->vector_popup->setCurrentIndex(
        m_ui->vector_popup->findData(VectorTagFor(settings.showVector, settings.vectorScale)));
    double alpha = 1;
    // Only red, green and blue are kept; onDone writes the colour back with alpha 1.
    settings.ownColour.GetComponents(m_colour[0], m_colour[1], m_colour[2], alpha);
    ShowColour();
    // Created last, so the first tick finds both popups filled.
    m_timer = std::make_unique<CTimer>(*this);
}

void gps_settings::ShowColour()
{
    // colour.name() gives the #rrggbb form the style sheet needs.
    const QColor colour = QColor::fromRgbF(float(m_colour[0]), float(m_colour[1]), float(m_colour[2]));
    m_ui->color_square->setStyleSheet(
        QString("QPushButton { background: %1; border: 1px solid gray; min-width: 48px; min-height: 18px; }")
            .arg(colour.name()));
}

void gps_settings::onSelectedConnectionType(const QString& title)
{
    if (isDialogEnded())
        return;
    const std::string name = title.toStdString();
    for (CConnectionType* type = CConnectionType::First(); type; type = type->m_next)
        if (name == type->m_name) {
            // The connection's set-up dialogs open over this dialog until Detach gives them back.
            SetConnectionDialogParent(this);
            // Until the set-up ends (the connection is open, or the old one
            // is back) no connection is in use.
            m_settingUp = true;
            // Guards the callback, which may run after this dialog is destroyed.
            QPointer<gps_settings> self(this);
            CCallback storage;
            PushProgressCallback(storage, CCallback([self](int32_t code) {
                                     if (self) {
                                         self->m_settingUp = false;
                                         self->ShowStatus(GetGPSConnection());
                                     }
                                     return code;
                                 }));
            on_select_connection_type(*type);
            // Shown at once; it reads "Not connected" until the callback clears m_settingUp.
            ShowStatus(GetGPSConnection());
            RunDialogCallbacksUntil(storage);
            return;
        }
}

void gps_settings::onSelectedVectorTime(int index)
{
    if (isDialogEnded() || index < 0)
        return;
    // Stays -1 unless the user picks an item, so onDone then leaves the vector settings untouched.
    m_vectorTag = m_ui->vector_popup->itemData(index).toInt();
}

void gps_settings::onColorSquare()
{
    if (isDialogEnded())
        return;
    CColourPanelRequest request;
    request.parent = this;
    request.title = "Own Ship Colour";
    request.red = m_colour[0];
    request.green = m_colour[1];
    request.blue = m_colour[2];
    // The panel may answer after the dialog is gone.
    QPointer<gps_settings> self(this);
    DialogPresenter().ShowColourPanel(request, [self](bool chosen, double red, double green, double blue) {
        // A dismissed panel (chosen false) changes nothing.
        if (chosen && self && !self->isDialogEnded())
            self->didSelectColor(red, green, blue);
    });
}

void gps_settings::didSelectColor(double red, double green, double blue)
{
    m_colour[0] = red;
    m_colour[1] = green;
    m_colour[2] = blue;
    // Without this flag, onDone leaves the saved colour and the icons alone.
    m_colourPicked = true;
    ShowColour();
}

void gps_settings::onOneSecTimer()
{
    CDataConnection* connection = GetGPSConnection();
    ShowStatus(connection);
    if (!connection)
        return;
    // A set-up that was cancelled leaves another type than the one chosen.
    const CConnectionType* type = CConnectionType::Find(connection->m_typeId);
    // A type that is missing from the popup gives -1, and the selection is left unchanged.
    const int index = type ? m_ui->connection_popup->findText(QString::fromUtf8(type->m_name)) : -1;
    if (index >= 0 && index != m_ui->connection_popup->currentIndex())
        m_ui->connection_popup->setCurrentIndex(index);
}

void gps_settings::onDone()
{
    if (isDialogEnded())
        return;
    // Cancel leaves the vector as it was: the choice is applied here.
    if (m_vectorTag >= 0) {
        CMovingTargetSettings& settings = CMovingTargetSettings::Global();
        // Example: tag 0 turns vectors off and keeps the old scale; tag 20 turns them on with a
        // scale of 20.
        settings.showVector = m_vectorTag != 0;
        if (m_vectorTag != 0)
            settings.vectorScale = float(m_vectorTag);
    }
    if (m_colourPicked) {
        CMovingTargetSettings::Global().ownColour = GraphicsColor(m_colour[0], m_colour[1], m_colour[2], 1.0);
        // Rebuilds the own-ship icons so they show the new colour.
        COverlayGPSPosition::Global().LoadIcons();
    }
    MarkOwnShipSettingsModified();
    PersistantData::SaveAll();
    // Done ends with 0 and Cancel with -1.
    End(0);
}

void gps_settings::onCancel()
{
    if (!isDialogEnded())
        End(-1);
}

void gps_settings::Detach()
{
    // Stopping the timer first means no tick runs during the teardown below.
    m_timer.reset();
    // Cleared only while this dialog still holds it, so a parent set by another dialog is kept.
    if (GetConnectionDialogParent() == this)
        SetConnectionDialogParent(nullptr);
}

void gps_settings::End(int32_t code)
{
    Detach();
    // Detach comes first so the timer stops before the dialog's widgets go.
    destroyDialog(code);
}
