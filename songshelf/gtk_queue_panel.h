#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "songshelf/party.h"
#include "songshelf/shelf.h"

// The party queue's panel beside the song list, in GTK 3: the song now
// singing, then the queue in play order (singer, title, estimated start),
// with "Play queue", "Play next", "Remove" (Delete), rename or remove a
// singer, drag to reorder, the "Fair turns" switch, the countdown between
// songs, and History ▸ Export CSV. Hidden until used: it shows when a song is
// added or the queue kept from before is not empty. UI thread.
namespace songshelf {

class QueuePanel {
 public:
  QueuePanel(Party& party, Shelf& shelf, GtkWindow* window);
  ~QueuePanel();
  QueuePanel(const QueuePanel&) = delete;
  QueuePanel& operator=(const QueuePanel&) = delete;

  // The panel, to be packed by the window.
  GtkWidget* widget() const { return box_; }

  // Asks for the singer's name (completing tonight's names) and queues the
  // song. The panel shows.
  void AskToAdd(const Song& song);
  // Shows the queue as it is now; called after every change.
  void Refresh();
  void Reveal();

  // A line for the window's status bar.
  std::function<void(const std::string&)> onMessage;

 private:
  void Build();
  GtkWidget* BuildHeader();
  GtkWidget* BuildList();
  GtkWidget* BuildButtons();
  std::vector<std::uint64_t> IdsShown() const;
  bool SelectedEntry(std::uint64_t& id, std::string& singer) const;
  void OnRowsReordered();
  void PlayNextSelected();
  void RemoveSelected();
  void RenameSinger();
  void RemoveSinger();
  void ExportHistory();
  std::string AskText(const std::string& title, const std::string& prompt,
                      const std::string& initial, bool complete);
  void Say(const std::string& text);

  Party& party_;
  Shelf& shelf_;
  GtkWindow* window_;
  GtkWidget* box_ = nullptr;
  GtkWidget* nowSinging_ = nullptr;
  GtkWidget* rotation_ = nullptr;
  GtkWidget* countdown_ = nullptr;
  GtkWidget* tree_ = nullptr;
  GtkListStore* store_ = nullptr;
  bool refreshing_ = false;
  guint clock_ = 0;  // refreshes the estimated starts every half minute
};

}  // namespace songshelf
