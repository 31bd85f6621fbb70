/*
 * Presents marks, routes, tracks and, while any vessel is received, AIS targets as a two-column
 * tree (name and details) whose top rows are category nodes. OverlayListModel keeps no rows of its
 * own: each index carries its OverlayNode pointer, and the rows come from the nodes' children.
 * overlay_list owns the four category nodes and rebuilds their children from the four delegates in
 * reloadData, then restores expansion, selection and scroll. The timer's onTimer moves the
 * distance-sorting reference and reloads when a delegate is dirty or the AIS row should appear or
 * go. Double and right clicks are handed to the row's delegate, and the list is reloaded from a
 * dialog progress callback while the click's dialogs run.
 */
#include "app/lists/overlay_list.h"

#include "ais/AISTargetManager.h"
#include "foundation/dialogs/DialogCallback.h"
#include "foundation/dialogs/DialogViews.h"
#include "geodesy/LocalPlane.h"
#include "mapview/ownship/OverlayGPSPosition.h"
#include "mapview/view/RasterleafView.h"
#include "ui_overlay_list.h"

#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>

// -- OverlayListModel --

void OverlayListModel::setCategories(const std::array<OverlayNode*, 4>& categories, int topCount)
{
    // The reset lets attached views drop indexes that point into the old nodes. The count is
    // clamped to the array's four slots, so 7 gives 4 and -1 gives 0.
    beginResetModel();
    m_categories = categories;
    m_topCount = std::clamp(topCount, 0, 4);
    endResetModel();
}

// The internal pointer is the node stored by createIndex in index(). The invalid root index gives
// null.
OverlayNode* OverlayListModel::nodeAt(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<OverlayNode*>(index.internalPointer()) : nullptr;
}

// Both columns of a row carry the same node, and only data() tells them apart. A top row exists
// only below m_topCount and only for a non-null slot.
QModelIndex OverlayListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column > kDetailColumn || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_topCount && m_categories[size_t(row)]
                   ? createIndex(row, column, m_categories[size_t(row)])
                   : QModelIndex();
    OverlayNode* node = nodeAt(parent);
    OverlayNode* child = node ? node->childAtIndex(row) : nullptr;
    return child ? createIndex(row, column, child) : QModelIndex();
}

// Answers only with the column-0 row of the category that holds the parent. A node whose parent is
// in no shown category slot is given the root.
QModelIndex OverlayListModel::parent(const QModelIndex& child) const
{
    OverlayNode* node = nodeAt(child);
    OverlayNode* up = node ? node->parentNode() : nullptr;
    if (!up)
        return {};
    for (int i = 0; i < m_topCount; ++i)
        if (m_categories[size_t(i)] == up)
            return createIndex(i, 0, up);
    return {};
}

// Only column 0 has children, so the details cell never shows an expander. A negative child count
// reads as none.
int OverlayListModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return m_topCount;
    if (parent.column() != 0)
        return 0;
    OverlayNode* node = nodeAt(parent);
    return node ? std::max(0, node->numberOfChildren()) : 0;
}

int OverlayListModel::columnCount(const QModelIndex&) const
{
    return kDetailColumn + 1;
}

// Kept in step with rowCount, so an expander appears only where rows can be fetched.
bool OverlayListModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return m_topCount > 0;
    OverlayNode* node = nodeAt(parent);
    return parent.column() == 0 && node && node->numberOfChildren() > 0;
}

QVariant OverlayListModel::data(const QModelIndex& index, int role) const
{
    OverlayNode* node = nodeAt(index);
    // A text cut at the column's edge shows whole under the mouse.
    if (!node || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    // The details column shows detailStringValue. Any other column shows the name, for both the
    // text and its tooltip.
    const std::string text =
        index.column() == kDetailColumn ? node->detailStringValue() : node->stringValue();
    // Names of marks, routes, tracks and vessels come from files, links and the radio.
    return role == Qt::ToolTipRole ? LiteralToolTip(QString::fromStdString(text))
                                   : QString::fromStdString(text);
}

QVariant OverlayListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Every horizontal section except the details column is titled as the name.
    return section == kDetailColumn ? tr("Details") : tr("Name");
}

// -- overlay_list --

overlay_list::overlay_list(QWidget* topLevelView)
    : UIViewControllerWithDialog(topLevelView), m_ui(std::make_unique<Ui::overlay_list>()),
      m_model(new OverlayListModel(this))
{
    // setupUi must run first, because every step below goes through m_ui->outline.
    m_ui->setupUi(this);
    m_categories = {OverlayNode::initWithCategory("Marks"), OverlayNode::initWithCategory("Routes"),
                    OverlayNode::initWithCategory("Tracks"), OverlayNode::initWithCategory("AIS")};
    m_ui->outline->setModel(m_model);
    // The name column starts at 180 pixels and can be dragged. The details column keeps the
    // header's own mode.
    m_ui->outline->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    m_ui->outline->setColumnWidth(0, 180);
    // The handler reads the view's current index rather than the index the signal passes.
    connect(m_ui->outline, &QAbstractItemView::doubleClicked, this, [this] { onDoubleClick(); });
    // The reference is set before the first reload. viewDidLoad, which starts the timer, comes
    // last.
    UpdateSortReference();
    reloadData();
    viewDidLoad();
}

overlay_list::~overlay_list() = default;

OutlineViewWithRightClick* overlay_list::outline() const
{
    return m_ui->outline;
}

void overlay_list::viewDidLoad()
{
    m_ui->outline->setRight_click_target(this);
    m_timer = std::make_unique<CTimer>(*this);
}

// The AIS category, the fourth slot, is shown only while the target manager counts at least one
// target.
int overlay_list::WantedTopCount() const
{
    return CAISTargetManager::Global().Count() > 0 ? 4 : 3;
}

void overlay_list::reloadData()
{
    // After the dialog has ended, the view and its nodes are left alone.
    if (isDialogEnded())
        return;
    ++m_reloads;
    // What the user opened, selected and scrolled to survives the rebuild.
    OutlineViewWithRightClick* view = m_ui->outline;
    // Expansion is recorded by top-row position. That position stays stable because the categories
    // keep a fixed order.
    std::array<bool, 4> expanded{};
    for (int i = 0; i < m_model->topCount(); ++i)
        expanded[size_t(i)] = view->isExpanded(m_model->index(i, 0));
    const OverlayNode* current = m_model->nodeAt(view->currentIndex());
    // A selected category stands for itself. A selected row is found again by its key under its
    // category, because its node object is rebuilt.
    const OverlayNode* currentCategory = current && !current->isCategory() ? current->parentNode() : current;
    const std::optional<COverlayListRowKey> currentKey = current ? current->key() : std::nullopt;
    const int scroll = view->verticalScrollBar()->value();

    // The delegates line up with m_categories: marks, routes, tracks, AIS. All four are rebuilt
    // even while the AIS row is hidden.
    COverlayListDelegate* delegates[4] = {&m_marks, &m_routes, &m_tracks, &m_ais};
    std::array<OverlayNode*, 4> nodes{};
    for (size_t i = 0; i < 4; ++i) {
        m_categories[i]->setupChildrenWithDelegate(delegates[i]);
        nodes[i] = m_categories[i].get();
    }
    // The reset drops every index into the old rows before they are used again.
    m_model->setCategories(nodes, WantedTopCount());

    // Only shown rows are restored, so a vanished AIS row loses its state.
    for (int i = 0; i < m_model->topCount(); ++i) {
        if (expanded[size_t(i)])
            view->setExpanded(m_model->index(i, 0), true);
        if (m_categories[size_t(i)].get() != currentCategory)
            continue;
        QModelIndex select = m_model->index(i, 0);
        // The scan does not stop at a match, so with equal keys the last child wins.
        for (int row = 0; currentKey && row < currentCategory->numberOfChildren(); ++row)
            if (*currentCategory->childAtIndex(row)->key() == *currentKey)
                select = m_model->index(row, 0, select);
        // A row whose key is gone leaves no current index, rather than falling back to its
        // category.
        if (!currentKey || select.parent().isValid())
            view->setCurrentIndex(select);
    }
    // The scroll is restored after rows are re-expanded, so the old position exists again. The
    // scroll bar limits it to its new range.
    view->verticalScrollBar()->setValue(scroll);
}

// The own-ship GPS position wins while it has a fix. Otherwise the chart centre is used, if a view
// exists and the centre is a valid position. False means there is no reference, and the outputs
// may still have been written.
bool overlay_list::SortReferencePlace(double& latitude, double& longitude)
{
    const COverlayGPSPosition& own = COverlayGPSPosition::Global();
    if (own.m_fixStatus != CDataGPSPosition::kNoFix && own.HasPosition()) {
        latitude = own.m_latitude;
        longitude = own.m_longitude;
        return true;
    }
    const CRasterleafView* view = CRasterleafView::Global();
    return view && view->GetCentreLatLon(latitude, longitude) && IsValidPosition(latitude, longitude);
}

void overlay_list::UpdateSortReference()
{
    double lat = 0, lon = 0;
    const bool found = SortReferencePlace(lat, lon);
    // The first time also clears what an earlier list left.
    if (m_referenceShown && found == m_hasReference &&
        (!found || (lat == m_referenceLat && lon == m_referenceLon)))
        return;
    // A first find calls SetSortReference and a later change calls MoveSortReference. For example,
    // once found, a fix going from 50,-1 to 50.001,-1 moves the reference, and losing both fix and
    // chart clears it.
    if (!found)
        COverlayListDelegate::ClearSortReference();
    else if (m_hasReference)
        COverlayListDelegate::MoveSortReference(lat, lon);
    else
        COverlayListDelegate::SetSortReference(lat, lon);
    m_referenceShown = true;
    m_hasReference = found;
    m_referenceLat = lat;
    m_referenceLon = lon;
    // The marks' distances and bearings are read at each draw.
    m_ui->outline->viewport()->update();
}

void overlay_list::onTimer()
{
    // Once ended, the timer does nothing, even if it fires before destroyDialog stops it.
    if (isDialogEnded())
        return;
    UpdateSortReference();
    // A change in AIS presence also reloads. For example, the first received target makes
    // WantedTopCount 4 against a shown 3, and the reload adds the AIS row.
    if (m_marks.IsDirty() || m_routes.IsDirty() || m_tracks.IsDirty() || m_ais.IsDirty() ||
        m_model->topCount() != WantedTopCount())
        reloadData();
}

template <class F> void overlay_list::ClickThenReload(F click)
{
    CCallback storage;
    // The callback checks the QPointer, so a list deleted while the click's dialogs run is not
    // touched.
    QPointer<overlay_list> self(this);
    PushProgressCallback(storage, CCallback([self](int32_t) {
                             if (self && !self->isDialogEnded())
                                 self->reloadData();
                             return 0;
                         }));
    // The reload callback is pushed before the click, so it is in place for whatever the click
    // starts. RunDialogCallbacksUntil then runs with the same storage.
    click();
    RunDialogCallbacksUntil(storage);
}

void overlay_list::onDoubleClick()
{
    const QModelIndex current = m_ui->outline->currentIndex();
    const OverlayNode* node = m_model->nodeAt(current);
    // Categories have no action of their own on a double click.
    if (!node || node->isCategory() || isDialogEnded())
        return;
    // The node may be rebuilt by the reload; its key is all the click needs.
    COverlayListDelegate* delegate = node->delegate();
    const COverlayListRowKey key = *node->key();
    ClickThenReload([this, delegate, key] { delegate->Activate(key, this); });
}

void overlay_list::onRightClick(const QModelIndex& item)
{
    const OverlayNode* node = m_model->nodeAt(item);
    if (!node || isDialogEnded())
        return;
    COverlayListDelegate* delegate = node->delegate();
    // A category gets the list-wide menu. A row gets its own menu, addressed by a copied key,
    // since its node may be rebuilt.
    if (node->isCategory())
        ClickThenReload([this, delegate] { delegate->ShowListMenu(this); });
    else
        ClickThenReload([this, delegate, key = *node->key()] { delegate->ShowRowMenu(this, key); });
}

void overlay_list::destroyDialog(int32_t code)
{
    // The timer goes before the base teardown, so onTimer cannot run into a half-destroyed dialog.
    m_timer.reset();
    UIViewControllerWithDialog::destroyDialog(code);
}

void overlay_list::hideEvent(QHideEvent* event)
{
    UIViewControllerWithDialog::hideEvent(event);
    // Ended (the window closed): a dialog opened over the list ends with it,
    // before the window that hosts both is deleted.
    if (isDialogEnded() && child_dialog())
        child_dialog()->destroyDialog(-1);
}

void overlay_list::resizeEvent(QResizeEvent* event)
{
    UIViewControllerWithDialog::resizeEvent(event);
    // A dialog opened over the list is told after the list has taken its new size.
    if (child_dialog())
        child_dialog()->resizedView();
}

UIViewControllerWithDialog* COverlayListContent::MakeOverlayList(QWidget* hostView)
{
    return new overlay_list(hostView);
}
