/*
 * Compares TableView with Qt's QListView over the same number of rows, for the first paint and for
 * scrolling by a fixed step. Row heights and texts are computed from the row number, so both views
 * show the same content without stored data. TableSetup and ListSetup give the two views the same
 * viewport() and bar() calls, which lets the templates firstPaint and scrollStep drive either one.
 * Painting goes through render into one shared image. TableView is measured both with cells that
 * paint themselves and with cells built from labels.
 */
#include "Platform/Widgets/TableView.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

bool smoke()
{
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE");
}

int rowCount()
{
    return smoke() ? 10000 : 100000;
}

constexpr int kWidth = 400;
constexpr int kHeight = 600;
constexpr int kStep = 60; // one wheel notch

// Heights run from 36 to 96 and repeat every 61 rows: row 1 gives 73, row 2 gives 36 + 74 % 61 =
// 49. Neighbouring rows differ, so a view cannot work with a single height.
int heightOf(int row)
{
    return 36 + (row * 37) % 61;
}

QString nameOf(int row)
{
    static const QString names = QStringLiteral("张王李赵陈刘杨黄周吴");
    return names.at(row % names.size()) + QStringLiteral("同事%1").arg(row);
}

QString textOf(int row)
{
    // One arg call fills both places, since it replaces every %1.
    return QStringLiteral("第%1条消息：明天下午三点开会，请带上材料 message %1").arg(row);
}

// Draws one row as a chat list row would: a coloured mark, the name and a line of text.
void paintRow(QPainter& painter, const QRect& rect, int row)
{
    painter.fillRect(rect.adjusted(0, rect.height() - 1, 0, 0), QColor(232, 232, 232));
    painter.fillRect(QRect(rect.left() + 8, rect.top() + 6, 24, 24), QColor(0, 127, 220));
    painter.setPen(QColor(72, 72, 72));
    painter.drawText(QRect(rect.left() + 40, rect.top() + 4, rect.width() - 48, 18),
                     Qt::AlignLeft | Qt::AlignVCenter, nameOf(row));
    painter.setPen(QColor(180, 180, 180));
    painter.drawText(QRect(rect.left() + 40, rect.top() + 22, rect.width() - 48, 18),
                     Qt::AlignLeft | Qt::AlignVCenter, textOf(row));
}

// Draws with the same paintRow as RowDelegate, so that a difference in time comes from the views
// and not from the drawing.
class PaintedCell : public QWidget
{
public:
    int row = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintRow(painter, rect(), row);
    }
};

class LabelCell : public QWidget
{
public:
    LabelCell() : name(new QLabel(this)), text(new QLabel(this))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(40, 4, 8, 4);
        layout->setSpacing(0);
        layout->addWidget(name);
        layout->addWidget(text);
        // Takes up the spare height in tall rows, so the labels stay at the top.
        layout->addStretch();
    }
    QLabel* name;
    QLabel* text;
};

class Rows : public TableViewDataSource, public TableViewDelegate
{
public:
    explicit Rows(bool labels) : m_labels(labels) {}

    int numberOfRowsInTableView(TableView*) override { return rowCount(); }
    double tableViewHeightOfRow(TableView*, int row) override { return heightOf(row); }
    QWidget* tableViewViewForRow(TableView* table, int row) override
    {
        const QString id = m_labels ? QStringLiteral("LabelCell") : QStringLiteral("PaintedCell");
        // Gives a cell to reuse, or null. The casts below rest on the identifier: each cell class
        // has its own, set when the cell is made, so a view found under it has that class.
        QWidget* view = table->makeViewWithIdentifier(id, nullptr);
        if (m_labels) {
            auto* cell = static_cast<LabelCell*>(view);
            if (!cell) {
                cell = new LabelCell;
                TableView::setIdentifier(cell, id);
            }
            cell->name->setText(nameOf(row));
            cell->text->setText(textOf(row));
            return cell;
        }
        auto* cell = static_cast<PaintedCell*>(view);
        if (!cell) {
            cell = new PaintedCell;
            TableView::setIdentifier(cell, id);
        }
        cell->row = row;
        // Changing row repaints nothing by itself; without this a reused cell could still show its
        // old row.
        cell->update();
        return cell;
    }

private:
    bool m_labels;
};

class RowModel : public QAbstractListModel
{
public:
    int rowCount(const QModelIndex& parent) const override
    {
        // A flat list has no children under a valid index. The :: is needed because the member of
        // the same name hides the free function.
        return parent.isValid() ? 0 : ::rowCount();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(index.row()) : QVariant();
    }
};

class RowDelegate : public QStyledItemDelegate
{
public:
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        paintRow(*painter, option.rect, index.row());
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        return QSize(kWidth, heightOf(index.row()));
    }
};

struct TableSetup
{
    explicit TableSetup(bool labels) : rows(labels)
    {
        table.setDataSource(&rows);
        table.setDelegate(&rows);
        table.resize(kWidth, kHeight);
        table.show();
        table.reloadData();
    }
    QWidget* viewport() { return table.viewport(); }
    QScrollBar* bar() { return table.verticalScrollBar(); }

    // Declared before the table and so destroyed after it, because the table is given pointers to
    // it.
    Rows rows;
    TableView table;
};

struct ListSetup
{
    ListSetup()
    {
        // Makes one unit of the scroll bar a pixel. With scrolling per item, kStep would mean 60
        // rows instead of 60 pixels.
        list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list.setItemDelegate(&delegate);
        list.setModel(&model);
        list.resize(kWidth, kHeight);
        list.show();
    }
    QWidget* viewport() { return list.viewport(); }
    QScrollBar* bar() { return list.verticalScrollBar(); }

    RowModel model;
    RowDelegate delegate;
    QListView list;
};

// Kept between calls, so a new image is allocated only when the viewport size changes and not for
// each sample.
QImage& canvas(QWidget* viewport)
{
    static QImage image;
    if (image.size() != viewport->size())
        image = QImage(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    return image;
}

template <class Setup, class... Args> void firstPaint(benchmark::State& state, Args... args)
{
    for (auto _ : state) {
        auto setup = std::make_unique<Setup>(args...);
        setup->viewport()->render(&canvas(setup->viewport()));
        // Destroying the view and handling its leftover events is not part of a first paint.
        state.PauseTiming();
        setup.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = rowCount();
}

template <class Setup, class... Args> void scrollStep(benchmark::State& state, Args... args)
{
    Setup setup(args...);
    setup.viewport()->render(&canvas(setup.viewport()));
    std::vector<double> samples;
    QElapsedTimer timer;
    for (auto _ : state) {
        QScrollBar* bar = setup.bar();
        // Past the maximum the bar would clamp the value, and the step would be short or empty.
        // With a maximum of 1000, a value of 960 goes back to 0 and is painted there untimed
        // before the step.
        if (bar->value() + kStep > bar->maximum()) {
            state.PauseTiming();
            bar->setValue(0);
            setup.viewport()->render(&canvas(setup.viewport()));
            state.ResumeTiming();
        }
        timer.start();
        bar->setValue(bar->value() + kStep);
        setup.viewport()->render(&canvas(setup.viewport()));
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        // With 3000 samples this is index 2970; with 50 it is index 49, the largest.
        state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
        state.counters["p50_ms"] = samples[samples.size() / 2];
    }
    state.counters["rows"] = rowCount();
}

void BM_TableViewFirstPaint(benchmark::State& state)
{
    firstPaint<TableSetup>(state, false);
}
BENCHMARK(BM_TableViewFirstPaint)->Unit(benchmark::kMillisecond);

void BM_TableViewLabelsFirstPaint(benchmark::State& state)
{
    firstPaint<TableSetup>(state, true);
}
BENCHMARK(BM_TableViewLabelsFirstPaint)->Unit(benchmark::kMillisecond);

void BM_QListViewFirstPaint(benchmark::State& state)
{
    firstPaint<ListSetup>(state);
}
BENCHMARK(BM_QListViewFirstPaint)->Unit(benchmark::kMillisecond);

void BM_TableViewScrollStep(benchmark::State& state)
{
    scrollStep<TableSetup>(state, false);
}
// The count is fixed during static initialisation, before main, so the smoke variable must be set
// when the process starts.
BENCHMARK(BM_TableViewScrollStep)->Unit(benchmark::kMicrosecond)->Iterations(smoke() ? 50 : 3000);

void BM_TableViewLabelsScrollStep(benchmark::State& state)
{
    scrollStep<TableSetup>(state, true);
}
BENCHMARK(BM_TableViewLabelsScrollStep)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(smoke() ? 50 : 3000);

void BM_QListViewScrollStep(benchmark::State& state)
{
    scrollStep<ListSetup>(state);
}
BENCHMARK(BM_QListViewScrollStep)->Unit(benchmark::kMicrosecond)->Iterations(smoke() ? 50 : 3000);

} // namespace

int main(int argc, char** argv)
{
    // Read while QApplication is constructed, so it has to be set by then.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
