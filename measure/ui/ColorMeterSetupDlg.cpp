/*
 * Connects the widgets of the colour meter setup to m_model, which holds the state and decides
 * what may be pressed. User actions go to the model, and ShowLook then copies the model's look
 * back into the buttons and the port list. Calibration runs through RunInstrumentCall, so the
 * window keeps handling events while the instrument works. Closing passes through accept or
 * reject, which tell the model first and then end the dialog.
 */
#include "measure/ui/ColorMeterSetupDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "measure/ui/InstrumentCall.h"
#include "widgets/DialogTexts.h"

namespace orv {

CColorMeterSetupDlg::CColorMeterSetupDlg(Context& ctx, CColorMeterSetup::Factory factory,
                                         QWidget* parent)
    : QDialog(parent), m_model(ctx, std::move(factory)) {
    setObjectName("367");
    setWindowTitle(QtText(IDS_DT_COLOR_METER_SETUP));
    auto* grid = new QGridLayout(this);
    m_meter = new QComboBox(this);
    m_meter->setObjectName("1484");
    for (const auto& meter : CColorMeterSetup::Meters()) {
        m_meter->addItem(QString::fromStdString(meter));
    }
    m_port = new QComboBox(this);
    m_port->setObjectName("1487");
    for (const auto& port : CColorMeterSetup::Ports()) {
        m_port->addItem(QString::fromStdString(port));
    }
    m_connect = new QPushButton(QtText(IDS_DT_CONNECT), this);
    m_connect->setObjectName("1488");
    m_white = new QPushButton(QtText(IDS_DT_WHITE_CALIBRATION), this);
    m_white->setObjectName("1486");
    m_zero = new QPushButton(QtText(IDS_DT_ZERO_CALIBRATION), this);
    m_zero->setObjectName("1485");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");

    grid->addWidget(new QLabel(QtText(IDS_DT_COLOR_METER), this), 0, 0);
    grid->addWidget(m_meter, 0, 1);
    grid->addWidget(new QLabel(QtText(IDS_DT_PORT), this), 1, 0);
    grid->addWidget(m_port, 1, 1);
    grid->addWidget(m_connect, 0, 2);
    grid->addWidget(m_white, 1, 2);
    grid->addWidget(m_zero, 2, 2);
    grid->addWidget(buttons, 3, 0, 1, 3);

    // The model is opened before its indexes are read, and both lists are filled by then, so the
    // indexes have items to select.
    m_model.Open();
    m_meter->setCurrentIndex(m_model.MeterIndex());
    m_port->setCurrentIndex(m_model.PortIndex());
    ShowLook();

    // activated comes only from the user's choice, so the setCurrentIndex calls above do not run
    // SelectMeter.
    connect(m_meter, &QComboBox::activated, this, [this] {
        m_model.SelectMeter(m_meter->currentText().toStdString());
        ShowLook();
    });
    connect(m_connect, &QPushButton::clicked, this, [this] {
        // One button serves both directions: the model decides which, and ShowLook then fetches
        // the new button text.
        m_model.ConnectOrDisconnect(m_port->currentText().toStdString());
        ShowLook();
    });
    connect(m_white, &QPushButton::clicked, this,
            [this] { RunInstrumentCall([this] { return m_model.Calibrate(); }, this); });
    connect(m_zero, &QPushButton::clicked, this,
            [this] { RunInstrumentCall([this] { m_model.CalibrateZero(); }, this); });
    // These pointers name the base class, but the calls are virtual and land in the accept and
    // reject below.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

CColorMeterSetupDlg::~CColorMeterSetupDlg() = default;

void CColorMeterSetupDlg::ShowLook() {
    const auto& look = m_model.GetLook();
    m_white->setEnabled(look.whiteEnabled);
    m_zero->setEnabled(look.zeroEnabled);
    m_connect->setEnabled(look.connectEnabled);
    m_port->setEnabled(look.portEnabled);
    m_connect->setText(QString::fromStdString(look.connectText));
}

void CColorMeterSetupDlg::accept() {
    m_model.Ok(m_port->currentText().toStdString());
    QDialog::accept();
}

void CColorMeterSetupDlg::reject() {
    m_model.Cancel();
    QDialog::reject();
}

// Capturing by reference is enough here: RunInstrumentCall joins its worker before it returns, so
// the arguments outlive the call. An exception from CreateColorMeter is rethrown on the calling
// thread.
std::unique_ptr<CMeasureDevice> CreateColorMeterFromGui(const std::string& name,
                                                        const std::string& port, Context& ctx,
                                                        QWidget* parent) {
    return RunInstrumentCall([&] { return CreateColorMeter(name, port, ctx); }, parent);
}

}  // namespace orv
