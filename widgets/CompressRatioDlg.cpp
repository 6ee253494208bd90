/*
 * Asks the user for a JPEG quality and a preview choice in a modal dialog and returns the answer
 * as an optional value. AskCompression builds the dialog on its stack, runs it and reads the
 * results from its members afterwards. Moving the slider only rewrites the text beside it; the
 * ratio member changes when OK is pressed.
 */
#include "widgets/CompressRatioDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "platform/Strings.h"
#include "widgets/AppStrings.h"
#include "widgets/DialogTexts.h"

CCompressRatioDlg::CCompressRatioDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("CompressRatioDlg");
    setWindowTitle(QtText(IDS_DT_ADJUST_COMPRESSION_RATIO));
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName("RatioSlider");
    m_slider->setRange(1, 100);
    // The slider's signal is not connected yet, so the "75%" below is written by hand. A new start
    // value has to change here, in that text and in m_nRatio's initial value.
    m_slider->setValue(75);
    m_value = new QLineEdit(QStringLiteral("75%"), this);
    m_value->setObjectName("RatioValue");
    m_value->setReadOnly(true);
    m_value->setFixedWidth(50);
    m_noPreview = new QCheckBox(QtText(IDS_DT_NO_PREVIEW_IMAGE), this);
    m_noPreview->setObjectName("NoPreview");

    auto* ratioBox = new QGroupBox(QtText(IDS_DT_COMPRESSION_RATIO), this);
    auto* ratioRow = new QHBoxLayout(ratioBox);
    ratioRow->addWidget(m_slider, 1);
    ratioRow->addWidget(m_value);
    auto* previewBox = new QGroupBox(QtText(IDS_DT_PREVIEW_IMAGE), this);
    auto* previewRow = new QHBoxLayout(previewBox);
    previewRow->addWidget(m_noPreview);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QString::fromStdString(LoadString(IDS_OK)));
    buttons->button(QDialogButtonBox::Cancel)
        ->setText(QString::fromStdString(LoadString(IDS_CANCEL)));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ratioBox);
    layout->addWidget(previewBox);
    layout->addWidget(buttons);
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int v) { m_value->setText(QString::number(v) + "%"); });
    connect(buttons, &QDialogButtonBox::accepted, this, &CCompressRatioDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setMinimumWidth(300);
}

int CCompressRatioDlg::DoModal() {
    return exec();
}

void CCompressRatioDlg::OnOK() {
    m_nRatio = m_slider->value();
    accept();
}

std::optional<orv::JpegCompressionChoice> CCompressRatioPrompt::AskCompression() {
    CCompressRatioDlg dialog(QApplication::activeWindow());
    if (dialog.DoModal() != QDialog::Accepted) {
        // Cancel gives an empty optional, so the caller can tell it from a real choice.
        return std::nullopt;
    }
    orv::JpegCompressionChoice choice;
    choice.quality = dialog.m_nRatio;
    // The dialog is closed but not destroyed yet, so its check box can still be read.
    choice.noPreview = dialog.m_noPreview->isChecked();
    return choice;
}
