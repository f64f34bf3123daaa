// The domain boxes and computer lists of the configuration program's windows: the
// main window's domain box and those of the editors and wizards, filled from the
// directory, the custom domains file and the configuration database.
#pragma once

#include <QComboBox>
#include <QString>
#include <QTreeWidget>
#include <QWidget>

namespace vardel {

/// Makes box a sorted domain list, as the main window's lstDomain is: whatever the
/// order of adding, its entries stand in alphabetical order, ignoring case. Other
/// boxes keep the order of adding.
void MakeSortedDomainList(QComboBox* box);

/// Selects entry index (-1: none) by code and runs the box's Click, as a user's choice
/// does: the box emits activated(index) even when the entry was selected already. The
/// main window connects lstDomain's activated to its Click.
void SelectDomainEntry(QComboBox* box, int index);

/// Clears box and fills it with the default domain and the domains it trusts, then
/// selects the entry equal to DefaultDomain (case counts), else the first entry.
void FillDomainList(QComboBox* box);
/// FillDomainList applied to the main window's lstDomain.
void FillTrustingDomains(QComboBox* lstDomain);
/// Replaces the box's "CUSTOM:" entries by the custom domains of cdomain.ini. The
/// selection is kept when its entry stays, else no entry is selected; no Click runs.
void AddCustomDomains(QComboBox* box);
/// Adds each domain under which logs are registered that the box does not hold yet
/// (no case), in upper case. The selection is not changed; no Click runs.
void FillDatabaseDomains(QComboBox* box);

/// Fills list with the computers of domain from the source the settings name (see
/// EnumerateComputerRows): one row per computer, key and text its name, the computer
/// picture; ticked when tick is set (rows get check boxes when tick is set or the
/// list's property "checkBoxes" is true). A shown list is hidden while it fills; the
/// list never stays empty, and its first row is selected.
void EnumerateComputers(QTreeWidget* list, const QString& domain, bool listAll, bool tick);
/// Adds the computers that cdomain.ini maps to domain (a "CUSTOM: " entry or a real
/// domain's name): to list when one is given (rows it holds already, no case, are
/// skipped; the first row is then selected), else to box (likewise; its first entry is
/// then selected, without a Click).
void FillCustomDomainComputers(const QString& domain, QTreeWidget* list, QComboBox* box);

/// The main window's Options commands. ShowDefaultDomain opens frmDomainChooser with
/// FirstRun false; ShowCustomDomains opens frmCustomDomainManager, which on OK rebuilds
/// lstDomain (AddCustomDomains, FillDatabaseDomains) and selects an entry with its
/// Click; ShowComputerEnum opens frmComputerEnum. All modal over parent.
void ShowDefaultDomain(QWidget* parent);
void ShowCustomDomains(QWidget* parent, QComboBox* lstDomain);
void ShowComputerEnum(QWidget* parent);

/// The first-run chain's default-domain step: frmDomainChooser with FirstRun true.
/// False when the user chose to end the program, which the caller then ends at once.
bool ShowFirstRunDomainChooser(QWidget* parent);

}  // namespace vardel
