-- The configuration database as it ships. Column order is part of the format: writers
-- insert RegisteredServers, CustomNotifications and CustomNotsForNots rows by position.
-- Text compares and sorts without regard to case, as Jet's does; the widths that the
-- engines' in-memory copies hold are enforced, so no writer stores a text they cannot
-- take. Yes/No columns keep True as -1 (triggers below turn any other non-zero into -1).

CREATE TABLE RegisteredServers (
  IDName VARCHAR(255) COLLATE NOCASE NOT NULL CONSTRAINT width_IDName CHECK (length(IDName) <= 255),
  "Domain" VARCHAR(255) COLLATE NOCASE NOT NULL CONSTRAINT width_Domain CHECK (length("Domain") <= 255),
  ComputerName VARCHAR(255) COLLATE NOCASE CONSTRAINT width_ComputerName CHECK (length(ComputerName) <= 255),
  LogType INTEGER,
  CurrentStatus INTEGER DEFAULT 0,
  DeleteMe BOOLEAN DEFAULT 0,
  LastRecordCount INTEGER DEFAULT 0,
  OldestRecord INTEGER DEFAULT 0,
  CONSTRAINT RegisteredServersKey UNIQUE (IDName, "Domain")
);
CREATE INDEX RegisteredServersByComputer ON RegisteredServers (ComputerName);

CREATE TABLE AlarmsForLogs (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  IDName VARCHAR(255) COLLATE NOCASE CONSTRAINT width_IDName CHECK (length(IDName) <= 255),
  "Domain" VARCHAR(255) COLLATE NOCASE CONSTRAINT width_Domain CHECK (length("Domain") <= 255),
  AlarmID INTEGER
);
CREATE INDEX AlarmsForLogsByLog ON AlarmsForLogs (IDName, "Domain");

CREATE TABLE AlarmGroupsForLogs (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  IDName VARCHAR(255) COLLATE NOCASE CONSTRAINT width_IDName CHECK (length(IDName) <= 255),
  "Domain" VARCHAR(255) COLLATE NOCASE CONSTRAINT width_Domain CHECK (length("Domain") <= 255),
  AlarmGroupID INTEGER
);
CREATE INDEX AlarmGroupsForLogsByLog ON AlarmGroupsForLogs (IDName, "Domain");

CREATE TABLE DenyAlarmsForLogs (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  IDName VARCHAR(255) COLLATE NOCASE CONSTRAINT width_IDName CHECK (length(IDName) <= 255),
  "Domain" VARCHAR(255) COLLATE NOCASE CONSTRAINT width_Domain CHECK (length("Domain") <= 255),
  AlarmID INTEGER
);
CREATE INDEX DenyAlarmsForLogsByLog ON DenyAlarmsForLogs (IDName, "Domain");

CREATE TABLE DenyAlarmGroupsForLogs (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  IDName VARCHAR(255) COLLATE NOCASE CONSTRAINT width_IDName CHECK (length(IDName) <= 255),
  "Domain" VARCHAR(255) COLLATE NOCASE CONSTRAINT width_Domain CHECK (length("Domain") <= 255),
  AlarmGroupID INTEGER
);
CREATE INDEX DenyAlarmGroupsForLogsByLog ON DenyAlarmGroupsForLogs (IDName, "Domain");

CREATE TABLE NotificationsForLogs (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  IDName VARCHAR(255) COLLATE NOCASE CONSTRAINT width_IDName CHECK (length(IDName) <= 255),
  "Domain" VARCHAR(255) COLLATE NOCASE CONSTRAINT width_Domain CHECK (length("Domain") <= 255),
  NotificationName VARCHAR(255) COLLATE NOCASE CONSTRAINT width_NotificationName CHECK (length(NotificationName) <= 255)
);
CREATE INDEX NotificationsForLogsByLog ON NotificationsForLogs (IDName, "Domain");

CREATE TABLE Alarms (
  AlarmID INTEGER PRIMARY KEY AUTOINCREMENT,
  "Name" VARCHAR(250) COLLATE NOCASE NOT NULL CONSTRAINT width_Name CHECK (length("Name") <= 250),
  "Description" VARCHAR(250) COLLATE NOCASE CONSTRAINT width_Description CHECK (length("Description") <= 250),
  AlarmCategory VARCHAR(255) COLLATE NOCASE CONSTRAINT width_AlarmCategory CHECK (length(AlarmCategory) <= 255),
  TypeMask INTEGER DEFAULT 0,
  "Source" VARCHAR(255) COLLATE NOCASE CONSTRAINT width_Source CHECK (length("Source") <= 255),
  "Category" VARCHAR(255) COLLATE NOCASE CONSTRAINT width_Category CHECK (length("Category") <= 255),
  "User" VARCHAR(255) COLLATE NOCASE CONSTRAINT width_User CHECK (length("User") <= 255),
  "Computer" VARCHAR(255) COLLATE NOCASE CONSTRAINT width_Computer CHECK (length("Computer") <= 255),
  EventID INTEGER DEFAULT -1,
  EventDescription TEXT COLLATE NOCASE,
  MatchEntireDescription BOOLEAN DEFAULT 0,
  ThresholdCount INTEGER DEFAULT 0,
  ThresholdTimeout INTEGER DEFAULT 0,
  NotificationName VARCHAR(255) COLLATE NOCASE CONSTRAINT width_NotificationName CHECK (length(NotificationName) <= 255)
);
-- An alarm's name is unique per operating system: the last character of its category's
-- Index is the OSTypes index.
CREATE UNIQUE INDEX AlarmNamePerOS ON Alarms ("Name", substr(AlarmCategory, -1));
CREATE INDEX AlarmsByCategory ON Alarms (AlarmCategory);

CREATE TABLE AlarmCategories (
  "Index" VARCHAR(255) COLLATE NOCASE NOT NULL PRIMARY KEY CONSTRAINT width_Index CHECK (length("Index") <= 255),
  "Name" VARCHAR(255) COLLATE NOCASE CONSTRAINT width_Name CHECK (length("Name") <= 255),
  OS INTEGER,
  LogType INTEGER
);

CREATE TABLE AlarmGroups (
  "Index" INTEGER PRIMARY KEY AUTOINCREMENT,
  "Name" VARCHAR(255) COLLATE NOCASE NOT NULL UNIQUE CONSTRAINT width_Name CHECK (length("Name") <= 255)
);

CREATE TABLE AlarmsInGroups (
  AlarmID INTEGER,
  AlarmGroupID INTEGER
);
CREATE INDEX AlarmsInGroupsByGroup ON AlarmsInGroups (AlarmGroupID);

CREATE TABLE OSTypes (
  "Index" INTEGER PRIMARY KEY,
  OSName VARCHAR(255) COLLATE NOCASE
);

CREATE TABLE LogTypes (
  "Index" INTEGER PRIMARY KEY,
  "Name" VARCHAR(255) COLLATE NOCASE
);

CREATE TABLE Notifications (
  "Name" VARCHAR(255) COLLATE NOCASE NOT NULL PRIMARY KEY CONSTRAINT width_Name CHECK (length("Name") <= 255),
  TypesSupported INTEGER DEFAULT 0,
  EmailRecipient VARCHAR(255) COLLATE NOCASE CONSTRAINT width_EmailRecipient CHECK (length(EmailRecipient) <= 255),
  PhoneNumber VARCHAR(100) COLLATE NOCASE CONSTRAINT width_PhoneNumber CHECK (length(PhoneNumber) <= 100),
  PagerString VARCHAR(255) COLLATE NOCASE CONSTRAINT width_PagerString CHECK (length(PagerString) <= 255),
  NetworkName VARCHAR(255) COLLATE NOCASE CONSTRAINT width_NetworkName CHECK (length(NetworkName) <= 255),
  DataConnectionString TEXT,
  TableName VARCHAR(255) COLLATE NOCASE CONSTRAINT width_TableName CHECK (length(TableName) <= 255),
  SyslogServer VARCHAR(250) COLLATE NOCASE CONSTRAINT width_SyslogServer CHECK (length(SyslogServer) <= 250),
  SyslogUDPPort INTEGER DEFAULT 514,
  SyslogPriority INTEGER DEFAULT 0
);

-- The notification engine keeps each body whole beside its copy, so bodies may be
-- longer than the 250 characters of Name and Subject.
CREATE TABLE CustomNotifications (
  "Name" VARCHAR(250) COLLATE NOCASE NOT NULL PRIMARY KEY CONSTRAINT width_Name CHECK (length("Name") <= 250),
  Subject VARCHAR(250) COLLATE NOCASE CONSTRAINT width_Subject CHECK (length(Subject) <= 250),
  MessageBody TEXT COLLATE NOCASE
);

CREATE TABLE CustomNotsForNots (
  NotificationName VARCHAR(255) COLLATE NOCASE NOT NULL PRIMARY KEY
    CONSTRAINT width_NotificationName CHECK (length(NotificationName) <= 255),
  CustomNotificationName VARCHAR(255) COLLATE NOCASE
    CONSTRAINT width_CustomNotificationName CHECK (length(CustomNotificationName) <= 255)
);

CREATE TABLE SyslogDevices (
  DeviceName VARCHAR(255) COLLATE NOCASE NOT NULL PRIMARY KEY CONSTRAINT width_DeviceName CHECK (length(DeviceName) <= 255),
  DeviceIP VARCHAR(15) COLLATE NOCASE CONSTRAINT width_DeviceIP CHECK (length(DeviceIP) <= 15)
);

CREATE TRIGGER RegisteredServersDeleteMeOnInsert AFTER INSERT ON RegisteredServers
  WHEN NEW.DeleteMe NOT IN (0, -1)
  BEGIN UPDATE RegisteredServers SET DeleteMe = -1 WHERE rowid = NEW.rowid; END;
CREATE TRIGGER RegisteredServersDeleteMeOnUpdate AFTER UPDATE OF DeleteMe ON RegisteredServers
  WHEN NEW.DeleteMe NOT IN (0, -1)
  BEGIN UPDATE RegisteredServers SET DeleteMe = -1 WHERE rowid = NEW.rowid; END;
CREATE TRIGGER AlarmsMatchEntireDescriptionOnInsert AFTER INSERT ON Alarms
  WHEN NEW.MatchEntireDescription NOT IN (0, -1)
  BEGIN UPDATE Alarms SET MatchEntireDescription = -1 WHERE rowid = NEW.rowid; END;
CREATE TRIGGER AlarmsMatchEntireDescriptionOnUpdate AFTER UPDATE OF MatchEntireDescription ON Alarms
  WHEN NEW.MatchEntireDescription NOT IN (0, -1)
  BEGIN UPDATE Alarms SET MatchEntireDescription = -1 WHERE rowid = NEW.rowid; END;
