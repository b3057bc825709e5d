#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <string>

class CDBConnection;
class CHIntent;
class QXmlStreamReader;
class QXmlStreamWriter;

namespace Json {
class Value;
}

using HSharedPtr = QSharedPointer<CHIntent>;
using HIntentList = QList<HSharedPtr>;
using DBConnectionPtr = QSharedPointer<CDBConnection>;

/// The members that every active record carries.
namespace RecordMember {
inline constexpr char Id[] = "h_id";
inline constexpr char AttachableId[] = "attachable_id";
inline constexpr char AttachableType[] = "attachable_type";
inline constexpr char CreatedAt[] = "created_at";
inline constexpr char UpdatedAt[] = "update_at";
} // namespace RecordMember

/// A node of the settings tree: a name and typed members. Settings, commands, REST bodies, reports
/// and database records all travel as such trees.
///
/// A member is a bool, a 64-bit integer, a double, a string or a child node, or a list of one of
/// these. Member names regard case and are never empty.
///
/// Storing a node stores a clone of it; reading one hands out the stored pointer, so a change made
/// through it changes the tree. Nothing throws, and a tree is used by one thread at a time.
class CHIntent
{
public:
    /// What the getters return beside ok == false.
    static constexpr int MissingInteger = -3276890;
    static constexpr int MissingListInteger = -32768;
    static constexpr double MissingDouble = -65335.0;

    /// The id of a record that is not in the database.
    static constexpr int NotStored = -1;

    /// The readers refuse anything nested deeper, so that no input can exhaust the stack.
    static constexpr int MaxDepth = 256;

    /// What type() gives for the kinds that have no QMetaType::Type.
    static inline int m_hsharedptr_id = 0;
    static inline int m_hintentlist_id = 0;
    static inline int m_intlist_id = 0;
    static inline int m_doublelist_id = 0;
    static inline int m_boollist_id = 0;

    /// An empty node named "CHIntent".
    CHIntent();
    explicit CHIntent(QString name);

    /// Copies are deep, and take the name, parent link, active-record flag and primary keys too.
    CHIntent(const CHIntent& source);
    virtual CHIntent& operator=(const CHIntent& source);
    virtual ~CHIntent();

    /// A copy, and a fresh object, of this node's own class; the caller owns them.
    virtual CHIntent* clone() const;
    virtual CHIntent* instance() const;

    void setName(const QString& name) { m_name = name; }
    QString getName() const { return m_name; }

    /// The link owns nothing and is not cleared when the parent goes away.
    void setParent(CHIntent* parent) { mp_parent = parent; }
    CHIntent* getParent() const { return mp_parent; }

    // ---- The member table

    bool hasMember(const QString& name) const;
    /// The member's metatype id; 0 when there is no such member.
    int type(const QString& name) const;
    bool removeMember(const QString& name);
    QStringList getMemberList() const;
    /// Drops the members, the name and the parent link; the active-record flag and primary keys stay.
    void clearHIntent();

    // ---- Reading, for callers that need not tell a missing member from a default

    QString text(const QString& name, const QString& fallback = {}) const;
    int integer(const QString& name, int fallback = 0) const;
    bool flag(const QString& name, bool fallback = false) const;
    /// Empty unless the member is a string list.
    QStringList texts(const QString& name) const;
    /// Null unless the member is a child node.
    HSharedPtr child(const QString& name) const;
    /// Empty unless the member is a node list. No entry is null.
    HIntentList children(const QString& name) const;
    /// The node reached through the named child nodes; null for an empty or broken path.
    HSharedPtr getTreePathHIntent(const QStringList& path) const;

    // ---- Reading with a verdict
    //
    // The four scalar kinds convert into each other, always with ok true: text that is no number
    // reads as 0, a double is rounded (halves upward), and text is true unless it is empty, "0" or
    // "false". A string list of one element reads as text. Nothing else converts.

    qlonglong getqlonglongMember(const QString& name, bool& ok) const;
    int getintMember(const QString& name, bool& ok) const;
    bool getboolMember(const QString& name, bool& ok) const;
    double getdoubleMember(const QString& name, bool& ok) const;
    QString getStringMember(const QString& name, bool& ok) const;
    QStringList getStringListMember(const QString& name, bool& ok) const;
    QList<qlonglong> getIntListMember(const QString& name, bool& ok) const;
    QList<double> getDoubleListMember(const QString& name, bool& ok) const;
    QList<bool> getBoolListMember(const QString& name, bool& ok) const;
    HSharedPtr getHIntentMember(const QString& name, bool& ok) const;
    HIntentList getHIntentListMember(const QString& name, bool& ok) const;

    qlonglong gll(const QString& name, bool& ok) const { return getqlonglongMember(name, ok); }
    int gi(const QString& name, bool& ok) const { return getintMember(name, ok); }
    bool gb(const QString& name, bool& ok) const { return getboolMember(name, ok); }
    double gd(const QString& name, bool& ok) const { return getdoubleMember(name, ok); }
    QString gs(const QString& name, bool& ok) const { return getStringMember(name, ok); }
    QStringList gsl(const QString& name, bool& ok) const { return getStringListMember(name, ok); }
    QList<qlonglong> gil(const QString& name, bool& ok) const { return getIntListMember(name, ok); }
    QList<double> gdl(const QString& name, bool& ok) const { return getDoubleListMember(name, ok); }
    QList<bool> gbl(const QString& name, bool& ok) const { return getBoolListMember(name, ok); }
    HSharedPtr gh(const QString& name, bool& ok) const { return getHIntentMember(name, ok); }
    HSharedPtr ghsw(const QString& name, bool& ok) const { return gh(name, ok); }
    HSharedPtr ghsr(const QString& name, bool& ok) const { return gh(name, ok); }
    HIntentList ghl(const QString& name, bool& ok) const { return getHIntentListMember(name, ok); }

    /// One element of a list member; ok is false for another kind or an index outside the list.
    QString gslAt(const QString& name, long long index, bool& ok) const;
    qlonglong gilAt(const QString& name, long long index, bool& ok) const;
    double gdlAt(const QString& name, long long index, bool& ok) const;
    bool gblAt(const QString& name, long long index, bool& ok) const;
    HSharedPtr ghlAt(const QString& name, long long index, bool& ok) const;
    HSharedPtr ghlAtsw(const QString& name, long long i, bool& ok) const { return ghlAt(name, i, ok); }
    HSharedPtr ghlAtsr(const QString& name, long long i, bool& ok) const { return ghlAt(name, i, ok); }

    /// The length of a list member; -1 when the member is missing or no list.
    long long lcount(const QString& name) const;

    // ---- Writing
    //
    // A member keeps its kind: writing another kind (or under an empty name) gives false and changes
    // nothing, except that integers and doubles are converted into each other. With addDefaults, the
    // stored clone of an active record is marked as not stored.

    bool addModifyMember(const QString& name, bool value);
    bool addModifyMember(const QString& name, int value);
    bool addModifyMember(const QString& name, long long value);
    bool addModifyMember(const QString& name, double value);
    bool addModifyMember(const QString& name, const QString& value);
    bool addModifyMember(const QString& name, const char* value);
    bool addModifyMember(const QString& name, const std::string& value);
    bool addModifyMember(const QString& name, const QStringList& values);
    bool addModifyMember(const QString& name, const QList<qlonglong>& values);
    bool addModifyMember(const QString& name, const QList<double>& values);
    bool addModifyMember(const QString& name, const QList<bool>& values);
    bool addModifyMember(const QString& name, const CHIntent* node, bool addDefaults = false);
    bool addModifyMember(const QString& name, const HSharedPtr& node, bool addDefaults = false);
    /// Null entries are left out.
    bool addModifyMember(const QString& name, const HIntentList& nodes, bool addDefaults = false);

    /// The short form of every addModifyMember().
    template <typename... Value>
    bool amm(const QString& name, const Value&... value)
    {
        return addModifyMember(name, value...);
    }

    /// Appends to an existing list of the value's kind; never creates the member.
    bool append(const QString& name, const QString& value);
    bool append(const QString& name, const char* value);
    bool append(const QString& name, long long value);
    bool append(const QString& name, double value);
    bool append(const QString& name, bool value);
    bool append(const QString& name, const CHIntent* node, bool addDefaults = false);
    bool append(const QString& name, const HSharedPtr& node, bool addDefaults = false);

    bool lremove(const QString& name, long long index);
    /// Turns a single value into a list of one; false when the member is missing or a list already.
    bool changeBasicToList(const QString& name);
    /// Converts a scalar member to another scalar kind (a QMetaType::Type), as the getters would.
    bool changeMemberToType(const QString& name, int type);

    // ---- JSON

    /// A tree whose root is named "anonymous"; null unless the text is an object with members.
    ///
    /// An object becomes a child node named after its key, and null an empty child node. An array
    /// becomes a node list when most of its elements are objects, else a string list (so `[]` is an
    /// empty *string* list); a number or an array inside an array fails the whole text. Integers
    /// beyond 32 bits become doubles.
    static HSharedPtr toHIntentFromJson(const QString& json);
    static HSharedPtr toHIntentFromJsonObject(const Json::Value& value, const QString& name);

    /// How a string member that reads "null", in any case, is written.
    enum class NullText { AsNull, Keep };

    /// The members as one JSON object, without a record's default members.
    QString toJsonFromHIntent(NullText nullText = NullText::AsNull) const { return generateJson(nullText); }
    /// The text escaped for use between the quotation marks of a JSON string.
    static QString removeJSONSpecialCharacters(const QString& text);

    // ---- Plain XML: one element a member
    //
    // An element with text alone is a string member, any other a child node; a repeated element is
    // a list. Attribute `a` is the member "a__attr", and the text of an element `e` that has
    // attributes is its member "e__value".

    /// The tree of the document element; null when the file is unreadable or not well formed.
    static HSharedPtr toHIntentFromNormalXMLFile(const QString& path);
    /// Writes this node as an element, named like the node unless a name is given.
    void generateNormalXML(QXmlStreamWriter& writer, const QString& elementName = {}) const;
    void writeAttributes(QXmlStreamWriter& writer) const;

    // ---- Typed XML: keeps classes and kinds

    QString toXml() const;
    void generateHIntentXML(QXmlStreamWriter& writer) const;
    /// Null when the text is not well formed or not in the typed form.
    static HSharedPtr toHIntent(const QString& xml);
    /// Reads a whole document, in the plain form when `normal` is set.
    static HSharedPtr readXML(QXmlStreamReader& reader, bool normal);

    // ---- The class registry (see CRegisterHelper)

    /// The first registration of a name holds.
    static void registerClass(const QString& name, const HSharedPtr& prototype);
    static bool isClassRegistered(const QString& name);
    /// The prototype itself, which must not be changed; null for an unknown name.
    static HSharedPtr getRegisteredClass(const QString& name);
    static QStringList registeredClassNames();
    /// A new node of the registered class, owned by the caller. For an unknown name: a plain node of
    /// that name when `create` is set, else null.
    static CHIntent* factory(const QString& name, bool create);
    static void dumpRegisteredClasses();

    // ---- Active records
    //
    // Database operations print their diagnostics on standard output. Each change is one
    // transaction: when it fails, the database and the ids in the tree are as they were before.

    void enableActiveRecord();
    bool isActiveRecord() const { return m_activeRecord; }
    void addDefaultMembers();
    void removeDefaultMembers();
    /// Marks every record of the subtree as not stored.
    void resetActiveRecord();
    /// Only an existing scalar member can be a primary key.
    bool addPrimaryKey(const QString& name);
    QStringList getPrimaryKey() const { return m_primaryKeys; }
    /// Whether this node and its children have exactly the members of their registered classes.
    bool checkActiveRecordCompliant() const;

    /// Stores the record with its children, or updates it when it is stored. Its id; 0 on failure.
    virtual int save(int attachableId = NotStored, const QString& attachableType = {});
    /// Writes a stored record back, and deletes the children that it no longer holds. Its id; 0 on
    /// failure. The flag has no effect.
    virtual int update(bool = true);
    /// Deletes the stored record and all that hangs under it; the node then reads as not stored.
    virtual bool remove();

    /// A tree has no locks of its own; a subclass that is shared between threads can bring some.
    virtual void readLock() {}
    virtual void writeLock() {}
    virtual void unlock() {}
    virtual bool tryWritelock() { return true; }
    virtual bool tryReadlock() { return true; }

    /// Stores copies of the trees as new top-level records, all of them or none.
    static bool saveAll(const HIntentList& records);

    // ---- Finding records
    //
    // `ok` tells whether the database answered: no match is an empty result with ok true. A negative
    // limit means all. For conditions see CConditionParser.

    static HSharedPtr findOne(const QString& className, bool& ok, const QString& key, const QString& value);
    static HSharedPtr findOne(const QString& className, bool& ok, const QStringList& keys,
                              const QStringList& values);
    static HSharedPtr findOne(const QString& className, bool& ok, const QString& condition);
    static HIntentList find(const QString& className, bool& ok, const QString& key, const QString& value,
                            int offset, int limit, const QString& sortKey, bool ascending);
    static HIntentList find(const QString& className, bool& ok, const QStringList& keys,
                            const QStringList& values, int offset, int limit, const QString& sortKey,
                            bool ascending);
    static HIntentList find(const QString& className, bool& ok, const QString& condition, int offset,
                            int count, const QString& orderBy, bool ascending);
    static HIntentList all(const QString& className, bool& ok, int offset, int limit, const QString& sortKey,
                           bool ascending);
    /// Searches across classes. Each of `elements` is "Class", "Class.*" or "Class.member"; the
    /// condition and the sort key, both optional, name members as "Class.member". Each row comes back
    /// as a plain node with members of such names, without child nodes.
    static HIntentList join(const QStringList& elements, bool& ok, const QString& condition,
                            const QString& sortKey, bool ascending, int offset, int limit);
    static bool isPresent(const QString& className, bool& ok, const QString& key, const QString& value);
    static bool isPresent(const QString& className, bool& ok, const QStringList& keys,
                          const QStringList& values);

    // ---- Removing records without loading them; false also when nothing matches

    static bool remove(const QString& className, const QString& key, const QString& value);
    /// Refuses an unknown key or an empty value, which a search would pass over.
    static bool remove(const QString& className, const QStringList& keys, const QStringList& values);
    static bool removeAll(const QString& className);

    // ---- Queries for the ids of this class's records; empty when they cannot be built

    QString makeSearchQuery(const QString& key, const QString& value, int offset, int limit,
                            const QString& sortKey, bool ascending, bool withAttachable) const;
    /// Pairs with an unknown key or an empty value are passed over.
    QString makeSearchQuery(const QStringList& keys, const QStringList& values, int offset, int limit,
                            const QString& sortKey, bool ascending, bool withAttachable) const;
    QString makeConditionSearchQuery(const QString& condition, int offset, int count, const QString& orderBy,
                                     bool ascending) const;
    /// Sorts by the record id when the key is no member.
    QString sortOrderString(const QString& sortKey, bool ascending) const;
    /// Appends "Class.member" for every member of a registered record class.
    static bool addAllElements(const QString& className, QStringList& out);
    /// The "table.column" of "Class.member"; empty when there is none.
    static QString createTabledotVariable(const QString& text);

    // ---- Tables

    /// Creates or extends the tables of every registered record class.
    static void initializeDataBase();
    bool createTable();
    static bool dropTables(const QStringList& tables);
    static QStringList getTableList();
    /// -1 on any failure.
    static int recordCount(const QString& className);
    /// Without a value the member is looked up on this node; empty when there is none.
    QString makeColumnName(const QString& member, const QVariant* value = nullptr) const;
    QString makeColumnType(const QString& member, const QVariant* value = nullptr) const;
    /// The metatype id that a column's type word stands for; 0 for an unknown word.
    static int stringToType(const QString& word);
    /// Child id to "<class>_h_<member>" for the children of a record, of one member if it is named.
    QMultiHash<int, QString> getChildsFromPolymorphic(const DBConnectionPtr& connection,
                                                      const QString& childName, const QString& parentTable,
                                                      int parentId) const;

    // ---- Single statements; a failure is printed under this node's name

    /// Begins or commits a transaction.
    bool sqlTransaction(const DBConnectionPtr& connection, bool begin) const;
    bool rollBack(const DBConnectionPtr& connection) const;
    bool executeStatement(const DBConnectionPtr& connection, const QString& sql,
                          bool rollbackOnFailure) const;

private:
    /// A node that a member holds, directly or in its list.
    struct Child
    {
        QString member;
        HSharedPtr node;
    };

    /// A row of a link table.
    struct ChildLink
    {
        int id;
        QString className;
        QString member;
    };

    /// What is written of a record: every column but the id, with its value.
    struct RowImage
    {
        QStringList columns;
        QVariantList values;
    };

    enum class TableState { Missing, Failed, UpToDate };

    static void registerMetaTypes();
    static const bool m_metaTypesRegistered;

    void copyHIntent(const CHIntent& source);
    const QVariant* pr_findMember(const QString& name) const;
    QVariant* pr_findMember(const QString& name);
    bool store(const QString& name, const QVariant& value);
    HSharedPtr cloneAsChild(const CHIntent& node, bool addDefaults);
    QList<Child> heldNodes() const;
    /// This node and every node below it.
    QList<CHIntent*> subtree();
    bool isDefaultMember(const QString& name) const;
    static const QStringList& defaultMemberNames();
    QString generateJson(NullText nullText) const;
    /// These read the element on whose start tag the reader stands, and leave errors in the reader.
    static HSharedPtr readNormalNextNode(QXmlStreamReader& reader);
    static HSharedPtr readHIntentNextNode(QXmlStreamReader& reader);

    int recordId() const { return integer(RecordMember::Id, NotStored); }
    bool isStored() const { return recordId() > 0; }
    /// Runs `work` as one transaction. What is named `..._internal` runs inside such a one.
    bool transact(const std::function<bool(const DBConnectionPtr&)>& work);
    bool runSql(const DBConnectionPtr& connection, const QString& sql, const QVariantList& values = {}) const;
    bool runAll(const DBConnectionPtr& connection, const QStringList& statements) const;

    TableState migrationCheck(const DBConnectionPtr& connection) const;

    bool save_internal(const DBConnectionPtr& connection, int attachableId, const QString& attachableType);
    bool update_internal(const DBConnectionPtr& connection);
    RowImage rowImage() const;
    bool storeChildren(const DBConnectionPtr& connection);
    bool addToPolymorphicTable(const DBConnectionPtr& connection, const Child& held) const;
    bool deleteDroppedChildren(const DBConnectionPtr& connection, const QList<ChildLink>& formerLinks);

    static HIntentList loadSelected(const QString& className, bool& ok,
                                    const std::function<QString(const CHIntent&)>& makeQuery);
    static HSharedPtr loadRecord(const DBConnectionPtr& connection, const QString& className, int id,
                                 int depth);
    bool loadRow(const DBConnectionPtr& connection, int id);
    bool loadChildren(const DBConnectionPtr& connection, int depth);
    /// In the order in which they were stored; nothing when the table cannot be read.
    std::optional<QList<ChildLink>> readLinks(const DBConnectionPtr& connection, const QString& parentTable,
                                              int parentId) const;
    static bool isPresent_internal(const QString& query, bool& ok);

    static bool executeRemoveQuery(const HSharedPtr& prototype, const QString& query);
    bool remove_internal(const DBConnectionPtr& connection);
    bool remove_internal(const DBConnectionPtr& connection, const QString& query) const;
    /// Deletes a record of this class, and its link in its parent's table.
    bool deleteRecord(const DBConnectionPtr& connection, int id, const QString& parentTable,
                      int parentId) const;
    /// Deletes a row of any class with its descendants, going by the database alone.
    bool deleteChild(const DBConnectionPtr& connection, const QString& table, int id) const;
    bool deleteLinks(const DBConnectionPtr& connection, const QString& parentTable, int parentId) const;

    QMap<QString, QVariant> m_members;
    CHIntent* mp_parent = nullptr;
    QString m_name;
    bool m_activeRecord = false;
    QStringList m_primaryKeys;
};

Q_DECLARE_METATYPE(HSharedPtr)
